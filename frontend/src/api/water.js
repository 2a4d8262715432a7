// Water-quality records.

import { apiDelete, apiGet, apiSave, itemPath } from './client.js';

const WATERS = '/waters';

// One page of records: params are the filters (pond_id, result, keyword,
// date_from, date_to) with page and pageSize. Resolves to {list, total}.
export function listWaters(params) {
  return apiGet(WATERS, params);
}

const empty = (v) => v === undefined || v === null || v === '';

// The body of a measurement: an emptied dissolved oxygen is null ("not
// measured"), any other emptied figure 0.
export function waterBody(form) {
  const body = { ...form };
  for (const key of ['temp', 'ph', 'nh3', 'no2', 'transparency'])
    if (empty(body[key])) body[key] = 0;
  body.do = empty(form.do) ? null : form.do;
  return body;
}

// Adds a measurement (no id) or saves an edited one.
export function saveWater(form) {
  return apiSave(WATERS, form.id, waterBody(form));
}

// One pond's readings for the trend chart: params pond_id, date_from,
// date_to. Resolves to {pond_id, pond_name, limits, rule, readings, series,
// breaches} (series downsampled on the server).
export function getWaterTrend(params) {
  return apiGet(`${WATERS}/trend`, params);
}

export function deleteWater(id) {
  return apiDelete(itemPath(WATERS, id));
}

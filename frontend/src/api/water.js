// Water-quality records.

import { apiDelete, apiGet, apiSave, itemPath } from './client.js';

const WATERS = '/waters';

// One page of records: params are the filters (pond_id, result, keyword,
// date_from, date_to) with page and pageSize. Resolves to {list, total}.
export function listWaters(params) {
  return apiGet(WATERS, params);
}

// Adds a measurement (no id) or saves an edited one.
export function saveWater(form) {
  return apiSave(WATERS, form.id, { ...form });
}

export function deleteWater(id) {
  return apiDelete(itemPath(WATERS, id));
}

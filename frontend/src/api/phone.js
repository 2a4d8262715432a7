// The day's work at the pond, for the phone layout.

import { apiGet, apiRequest, itemPath } from './client.js';

// {date, ponds: [{id, pond_no, name, status, batches: [{id, batch_no,
// species, count, avg_weight, biomass, rate, ration, actual, note}],
// water_time, water_result, alerts: [{type, text}]}], feeds: [{id, name,
// spec, unit, stock_qty}]}: the caller's ponds and the feeds in stock.
export function getPondCards({ silent } = {}) {
  return apiGet('/ponds/cards', undefined, { silent });
}

// A POST under an idempotency key, not shown: the phone form says what
// went wrong itself.
function postOnce(path, body, key) {
  return apiRequest(path, { method: 'POST', body, idempotencyKey: key, silent: true });
}

export function recordFeeding(body, key) {
  return postOnce('/feeds', body, key);
}

export function recordDeaths(body, key) {
  return postOnce('/mortality', body, key);
}

export function recordWater(body, key) {
  return postOnce('/waters', body, key);
}

export function recordSample(body, key) {
  return postOnce(`${itemPath('/batches', body.batch_id)}/samples`, body, key);
}

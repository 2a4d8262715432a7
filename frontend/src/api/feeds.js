// The feeding log (投喂记录).

import { apiDelete, apiGet, apiSave, itemPath } from './client.js';

const FEEDS = '/feeds';

// One page of feedings: {list, total}. params: pond_id, keyword, date_from, date_to, page, pageSize.
export function listFeeds(params) {
  return apiGet(FEEDS, params);
}

// Saves a feeding; a form without a batch sends batch_id 0. no_stock: the
// feed is taken from no stock item ("不扣库存").
export function saveFeed(form) {
  const body = { ...form, batch_id: form.batch_id || 0, no_stock: Boolean(form.no_stock) };
  delete body.id;
  return apiSave(FEEDS, form.id, body);
}

// The suggested ration of each batch in farming for `day` ("YYYY-MM-DD")
// beside what was fed: {date, list: [{pond_id, pond_name, batch_id,
// batch_no, species, count, avg_weight, biomass, temp, rate, ration, actual,
// note}]}.
export function getFeedPlan(day, { silent } = {}) {
  return apiGet(`${FEEDS}/plan`, { date: day }, { silent });
}

// Deletes a feeding; the server puts its feed back into stock.
export function deleteFeed(id) {
  return apiDelete(itemPath(FEEDS, id));
}

// The feeding log (投喂记录).

import { apiGet, apiPost, apiPut } from './client.js';

// One page of feedings: {list, total}. params: pond_id, keyword, date_from, date_to, page, pageSize.
export function listFeeds(params) {
  return apiGet('/feeds', params);
}

// Saves a feeding; a form without a batch sends batch_id 0.
export function saveFeed(form) {
  const body = { ...form, batch_id: form.batch_id || 0 };
  delete body.id;
  return form.id ? apiPut(`/feeds/${encodeURIComponent(form.id)}`, body) : apiPost('/feeds', body);
}

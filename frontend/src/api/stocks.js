// Stock items (存货), receipts, issues and the movement ledger.

import { apiGet, apiPost } from './client.js';

// One page of items with the summary: {list, total, summary}.
// params: category, keyword, warning ("1" or ""), page, pageSize.
export function listStocks(params) {
  return apiGet('/stocks', params);
}

export function stockIn(id, form) {
  return apiPost(`/stocks/${encodeURIComponent(id)}/in`, form);
}

export function stockOut(id, form) {
  return apiPost(`/stocks/${encodeURIComponent(id)}/out`, form);
}

// The newest movements of an item (at most 500).
export async function listStockFlows(id) {
  const data = await apiGet(`/stocks/${encodeURIComponent(id)}/flows`);
  return Array.isArray(data?.list) ? data.list : [];
}

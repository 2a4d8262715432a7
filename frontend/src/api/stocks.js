// Stock items (存货), receipts, issues and the movement ledger.

import { apiDelete, apiGet, apiPost, apiSave, itemPath, listOf } from './client.js';

const STOCKS = '/stocks';

// One page of items with the summary: {list, total, summary}.
// params: category, keyword, warning ("1" or ""), page, pageSize.
export function listStocks(params) {
  return apiGet(STOCKS, params);
}

// Adds an item (no id) or saves an edited one.
export function saveStock(form) {
  return apiSave(STOCKS, form.id, { ...form });
}

export function deleteStock(id) {
  return apiDelete(itemPath(STOCKS, id));
}

// A purchase receipt {qty, price, flow_date, expire_date, supplier, remark};
// emptied dates are sent as "".
export function stockIn(id, form) {
  return apiPost(`${itemPath(STOCKS, id)}/in`, {
    ...form,
    flow_date: form.flow_date || '',
    expire_date: form.expire_date || '',
  });
}

// An issue {qty, type, pond_id, flow_date, remark}; no pond is sent as 0.
export function stockOut(id, form) {
  return apiPost(`${itemPath(STOCKS, id)}/out`, {
    qty: form.qty,
    type: form.type,
    pond_id: form.pond_id || 0,
    batch_no: '',
    flow_date: form.flow_date || '',
    remark: form.remark,
  });
}

// The newest movements of an item (at most 500).
export async function listStockFlows(id) {
  return listOf(await apiGet(`${itemPath(STOCKS, id)}/flows`));
}

// The live items of one category a record's picker offers, by name:
// [{id, name, spec, unit, stock_qty}]. Open to the feeding and disease pages.
export async function listStockChoices(category, { silent } = {}) {
  return listOf(await apiGet(`${STOCKS}/choices`, { category }, { silent }));
}

// The fish-count ledger of a batch, its deaths (死亡记录) and stocktakes (盘塘).

import { apiDelete, apiGet, apiPost, itemPath, listOf } from './client.js';

const DEATHS = '/mortality';
const STOCKTAKES = '/stocktakes';

// The batch's ledger on today: the counts (stocked, deaths, deaths_by_cause,
// harvested, stocktake_adjusted, survival_adjusted, standing), survival,
// avg_weight with weight_basis / weight_measured, biomass, the harvests and
// stocktakes as counted, and the series [{date, standing, avg_weight,
// measured, biomass}] with the samples [{sample_date, avg_weight, standing,
// biomass}].
export function getLedger(batchId, { silent } = {}) {
  return apiGet(`${itemPath('/batches', batchId)}/ledger`, undefined, { silent });
}

// One page of death entries: {list, total}. params: pond_id, batch_id,
// date_from, date_to, cause, page, pageSize.
export function listDeaths(params) {
  return apiGet(DEATHS, params);
}

// Records deaths {pond_id, batch_id (optional), death_date, qty, cause, remark}.
export function createDeath(form) {
  return apiPost(DEATHS, { ...form, batch_id: form.batch_id || 0 });
}

export function deleteDeath(id) {
  return apiDelete(itemPath(DEATHS, id));
}

// Records a stocktake {take_date, qty, avg_weight (0: not weighed), method, remark};
// resolves to its variance {book_qty, qty_variance, kg_variance, value}.
export function createStocktake(batchId, form) {
  return apiPost(`${itemPath('/batches', batchId)}/stocktakes`, form);
}

export function deleteStocktake(id) {
  return apiDelete(itemPath(STOCKTAKES, id));
}

// The stocktake variance report (盘点差异) over a date range: the rows.
export async function stocktakeVariance(params) {
  return listOf(await apiGet(`${STOCKTAKES}/variance`, params));
}

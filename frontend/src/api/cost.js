// Batch costs and the batch picker of the cost page.

import { apiGet } from './client.js';

// {list, total, revenue, profit}; pond_id and batch_id 0 (or absent) mean all.
export function listCosts({ pond_id: pondId = 0, batch_id: batchId = 0 } = {}) {
  return apiGet('/costs', { pond_id: pondId || 0, batch_id: batchId || 0 });
}

// The batches in farming (of one pond when pondId is given) as select
// options labelled "batch_no species". Resolves to [] when there are none.
export async function listCostBatchOptions(pondId) {
  const data = await apiGet('/batches/options', pondId ? { pond_id: pondId } : undefined);
  const list = Array.isArray(data?.list) ? data.list : [];
  return list.map((b) => ({ label: `${b.batch_no} ${b.species ?? ''}`.trim(), value: b.id }));
}

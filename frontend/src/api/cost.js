// Batch costs.

import { apiGet, listOf } from './client.js';

// The costed batches with the sums: {list, total, revenue, profit}; pond_id
// and batch_id 0 (or absent) mean all.
export async function listCosts({ pond_id: pondId = 0, batch_id: batchId = 0 } = {}) {
  const data = await apiGet('/costs', { pond_id: pondId || 0, batch_id: batchId || 0 });
  return {
    list: listOf(data),
    total: data?.total ?? 0,
    revenue: data?.revenue ?? 0,
    profit: data?.profit ?? 0,
  };
}

// The batch records (生产、用药、销售记录) and the batches they can be opened for.

import { apiGet, itemPath, listOf } from './client.js';

// Every live batch in scope, newest first, as select options: label
// "batch_no species（pond）", value the id, with the row kept as `batch`.
export async function listRecordBatches({ silent } = {}) {
  const data = await apiGet('/records/batches', undefined, { silent });
  return listOf(data).map((b) => ({
    label: `${b.batch_no} ${b.species ?? ''}${b.pond_name ? `（${b.pond_name}）` : ''}`.trim(),
    value: b.id,
    batch: b,
  }));
}

// {header, production, medication, sales} of one batch.
export function getBatchRecords(id) {
  return apiGet(`${itemPath('/batches', id)}/records`);
}

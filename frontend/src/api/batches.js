// Batches (养殖批次), growth samples and closing.

import { apiGet, apiPost, apiPut } from './client.js';

// One page of batches: {list, total}. params: keyword, pond_id, species, status, page, pageSize.
export function listBatches(params) {
  return apiGet('/batches', params);
}

// The in-farming batches (of one pond when pondId is given):
// [{id, batch_no, species, pond_id, pond_name, est_weight}].
export async function batchOptions(pondId) {
  const data = await apiGet('/batches/options', { pond_id: pondId || undefined });
  return Array.isArray(data?.list) ? data.list : [];
}

// A batch option's label: number and species joined by a blank.
export function batchLabel(b) {
  return `${b.batch_no} ${b.species}`;
}

// The fields an edit may change; pond and stocking date are fixed.
export const BATCH_EDIT_FIELDS = [
  'species',
  'qty',
  'size',
  'unit_price',
  'supplier',
  'expect_date',
  'remark',
];

export function createBatch(form) {
  const body = { ...form };
  delete body.id;
  return apiPost('/batches', body);
}

export function updateBatch(id, form) {
  const body = Object.fromEntries(BATCH_EDIT_FIELDS.map((k) => [k, form[k]]));
  return apiPut(`/batches/${encodeURIComponent(id)}`, body);
}

export function createSample(id, form) {
  return apiPost(`/batches/${encodeURIComponent(id)}/samples`, { batch_id: id, ...form });
}

export function finishBatch(id) {
  return apiPost(`/batches/${encodeURIComponent(id)}/finish`);
}

// Batches (养殖批次), growth samples and closing.

import { apiDelete, apiGet, apiPost, apiPut, itemPath, listOf } from './client.js';

const BATCHES = '/batches';

// One page of batches: {list, total}. params: keyword, pond_id, species, status, page, pageSize.
export function listBatches(params) {
  return apiGet(BATCHES, params);
}

// The batches in farming (of one pond when pondId is given) as select
// options: label "batch_no species", value the id, with the species kept
// for forms that bring it along.
export async function listBatchOptions(pondId, { silent } = {}) {
  const data = await apiGet(`${BATCHES}/options`, { pond_id: pondId || undefined }, { silent });
  return listOf(data).map((b) => ({
    label: `${b.batch_no} ${b.species ?? ''}`.trim(),
    value: b.id,
    species: b.species,
  }));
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

// Creates a batch (no id) or saves the editable fields of an existing one.
export function saveBatch(form) {
  if (form.id) {
    const body = Object.fromEntries(BATCH_EDIT_FIELDS.map((k) => [k, form[k]]));
    return apiPut(itemPath(BATCHES, form.id), body);
  }
  const body = { ...form };
  delete body.id;
  return apiPost(BATCHES, body);
}

export function deleteBatch(id) {
  return apiDelete(itemPath(BATCHES, id));
}

// The batch's growth samples, newest first: each {id, sample_date,
// sample_qty, avg_weight (g), est_weight (kg), remark, created_at}.
export async function listSamples(id, { silent } = {}) {
  return listOf(await apiGet(`${itemPath(BATCHES, id)}/samples`, undefined, { silent }));
}

// A growth sample {sample_date, sample_qty, avg_weight, survival_rate, remark}.
export function createSample(id, form) {
  return apiPost(`${itemPath(BATCHES, id)}/samples`, { batch_id: id, ...form });
}

export function finishBatch(id) {
  return apiPost(`${itemPath(BATCHES, id)}/finish`);
}

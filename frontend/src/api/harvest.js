// Harvest orders, their payments, and the customer register.

import { apiGet, apiPost } from './client.js';

export const HARVEST_PATH = '/harvests';
export const CUSTOMER_PATH = '/customers';

// One page of orders under the filters: {list, total}.
export function listHarvests(params) {
  return apiGet(HARVEST_PATH, params);
}

// Books a payment {amount, paid_at, method, voucher_no}; resolves to
// {paid_amount, settle_status}.
export function createPayment(id, body) {
  return apiPost(`${HARVEST_PATH}/${encodeURIComponent(id)}/payments`, body);
}

// Every customer whose name, contact or phone contains the keyword (all of
// them for an empty one). Resolves to the list.
export async function listCustomers(keyword = '') {
  const data = await apiGet(CUSTOMER_PATH, { keyword });
  return Array.isArray(data?.list) ? data.list : [];
}

// The pond's batches in farming as select options: label "batch_no species",
// value the id, with the species kept for the form.
export async function listBatchOptions(pondId) {
  const data = await apiGet('/batches/options', { pond_id: pondId });
  const list = Array.isArray(data?.list) ? data.list : [];
  return list.map((b) => ({
    label: `${b.batch_no} ${b.species}`,
    value: b.id,
    species: b.species,
  }));
}

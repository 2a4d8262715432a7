// Harvest orders, their payments, and the customer register.

import { apiDelete, apiGet, apiPost, apiSave, itemPath, listOf } from './client.js';

const HARVESTS = '/harvests';
const CUSTOMERS = '/customers';

// One page of orders under the filters: {list, total}.
export function listHarvests(params) {
  return apiGet(HARVESTS, params);
}

// The sales form as the server wants it: no batch or customer is sent as 0.
export function harvestBody(form) {
  return {
    pond_id: form.pond_id || 0,
    batch_id: form.batch_id || 0,
    species: form.species || '',
    gross: form.gross ?? 0,
    tare: form.tare ?? 0,
    net: form.net ?? 0,
    spec: form.spec || '',
    price: form.price ?? 0,
    customer_id: form.customer_id || 0,
    plate: form.plate || '',
    escort: form.escort || '',
    harvest_date: form.harvest_date || '',
    remark: form.remark || '',
    fish_count: form.fish_count || 0,
  };
}

// Books a new order (no id) or saves an edited one.
export function saveHarvest(form) {
  return apiSave(HARVESTS, form.id, harvestBody(form));
}

export function deleteHarvest(id) {
  return apiDelete(itemPath(HARVESTS, id));
}

// Books a payment from the form {amount, paid_at, method, voucher_no};
// resolves to {paid_amount, settle_status}.
export function createPayment(id, form) {
  return apiPost(`${itemPath(HARVESTS, id)}/payments`, {
    amount: form.amount ?? 0,
    paid_at: form.paid_at || '',
    method: form.method,
    voucher_no: form.voucher_no,
  });
}

// Every payment of one order, voided ones included, newest first.
export async function listPayments(id, { silent } = {}) {
  return listOf(await apiGet(`${itemPath(HARVESTS, id)}/payments`, undefined, { silent }));
}

// Voids a payment booked by mistake; resolves to the order's
// {paid_amount, settle_status} afterwards.
export function voidPayment(paymentId) {
  return apiPost(`/payments/${paymentId}/void`, {});
}

// Every customer whose name, contact or phone contains the keyword (all of
// them for an empty one). Resolves to the list.
export async function listCustomers(keyword = '', { silent } = {}) {
  return listOf(await apiGet(CUSTOMERS, { keyword }, { silent }));
}

// Adds a customer (no id) or saves an edited one; an emptied credit period is 0.
export function saveCustomer(form) {
  return apiSave(CUSTOMERS, form.id, { ...form, credit_days: form.credit_days ?? 0 });
}

export function deleteCustomer(id) {
  return apiDelete(itemPath(CUSTOMERS, id));
}

// Disease cases and their medications.

import { apiDelete, apiGet, apiPost, apiSave, itemPath, listOf } from './client.js';

const DISEASES = '/diseases';

// One page of cases: params are pond_id, status, keyword, page, pageSize.
// Resolves to {list, total}.
export function listDiseases(params) {
  return apiGet(DISEASES, params);
}

// Registers a case (no id) or saves an edited one.
export function saveDisease(form) {
  return apiSave(DISEASES, form.id, { ...form });
}

export function deleteDisease(id) {
  return apiDelete(itemPath(DISEASES, id));
}

// The medications of one case (up to 200), newest first. Resolves to the list.
export async function listCaseMedications(diseaseId, { silent } = {}) {
  return listOf(await apiGet('/medications', { disease_id: diseaseId, pageSize: 200 }, { silent }));
}

// Records a medication from the form {drug_name, no_stock, dose, method,
// start_date, days, qty, withdraw_days}; emptied numbers are sent as their defaults.
// Resolves to {withdraw_until} as the server stored it.
export function createMedication(diseaseId, form) {
  return apiPost(`${itemPath(DISEASES, diseaseId)}/medications`, {
    drug_name: form.drug_name,
    no_stock: Boolean(form.no_stock),
    dose: form.dose,
    method: form.method,
    start_date: form.start_date,
    days: form.days ?? 1,
    qty: form.qty ?? 0,
    withdraw_days: form.withdraw_days ?? 0,
    withdraw_degree_days: form.withdraw_degree_days ?? 0,
  });
}

// The withdrawal a medication of the case would get, before saving: params
// start_date, days, withdraw_days, withdraw_degree_days. Resolves to
// {days_until, until (null while degree-days run), note, degree_days}.
export function previewWithdrawal(diseaseId, form) {
  return apiGet(
    `${itemPath(DISEASES, diseaseId)}/withdrawal`,
    {
      start_date: form.start_date,
      days: form.days ?? 1,
      withdraw_days: form.withdraw_days ?? 0,
      withdraw_degree_days: form.withdraw_degree_days ?? 0,
    },
    { silent: true },
  );
}

// Voids a medication entered by mistake: its stock comes back, its cost
// goes and it no longer holds a sale.
export function voidMedication(id) {
  return apiPost(`/medications/${id}/void`, {});
}

// {withdraw_default_days}: the business parameter a drug without its own
// withdrawal days takes.
export function getDiseaseDefaults({ silent } = {}) {
  return apiGet('/diseases/defaults', undefined, { silent });
}

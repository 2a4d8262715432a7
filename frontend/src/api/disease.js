// Disease cases and their medications. Saving and deleting a case go through
// RecordDialog and confirmDelete with DISEASE_PATH.

import { apiGet, apiPost } from './client.js';

export const DISEASE_PATH = '/diseases';

// One page of cases: params are pond_id, status, keyword, page, pageSize.
// Resolves to {list, total}.
export function listDiseases(params) {
  return apiGet(DISEASE_PATH, params);
}

// Every medication of one case, newest first. Resolves to the list.
export async function listCaseMedications(diseaseId) {
  const data = await apiGet('/medications', { disease_id: diseaseId });
  return Array.isArray(data?.list) ? data.list : [];
}

// Records a medication; resolves to {withdraw_until} as the server stored it.
export function createMedication(diseaseId, body) {
  return apiPost(`${DISEASE_PATH}/${encodeURIComponent(diseaseId)}/medications`, body);
}

// {withdraw_default_days}: the business parameter a drug without its own
// withdrawal days takes.
export function getDiseaseDefaults() {
  return apiGet('/diseases/defaults');
}

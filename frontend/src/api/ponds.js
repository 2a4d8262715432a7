// Ponds (塘口).

import { apiDelete, apiGet, apiSave, itemPath, listOf } from './client.js';

const PONDS = '/ponds';

// One page of ponds: {list, total}. params: keyword, status, species, page, pageSize.
export function listPonds(params) {
  return apiGet(PONDS, params);
}

// Adds a pond (no id) or saves an edited one.
export function savePond(form) {
  return apiSave(PONDS, form.id, { ...form });
}

export function deletePond(id) {
  return apiDelete(itemPath(PONDS, id));
}

// A pond's label in pickers: code and name joined by a blank.
export function pondLabel(p) {
  return `${p.pond_no} ${p.name}`;
}

// Every pond the account may see as select options: label "pond_no name",
// value the id, with the pond's own name and status kept for the page.
export async function listPondOptions({ silent } = {}) {
  const list = listOf(await apiGet(`${PONDS}/options`, undefined, { silent }));
  return list.map((p) => ({ label: pondLabel(p), value: p.id, name: p.name, status: p.status }));
}

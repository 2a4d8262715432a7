// Dictionary entries (species, feeds, drugs, ...).

import { apiDelete, apiGet, apiSave, itemPath, listOf } from './client.js';

const DICTS = '/dicts';

// Entries of one type; active only when activeOnly is set. Resolves to the
// list (an empty list when the answer holds none).
export async function listDicts(type, activeOnly = true, { silent } = {}) {
  return listOf(await apiGet(DICTS, { type, active: activeOnly ? 1 : undefined }, { silent }));
}

// Adds an entry (no id) or saves an edited one.
export function saveDict(form) {
  return apiSave(DICTS, form.id, { ...form });
}

export function deleteDict(id) {
  return apiDelete(itemPath(DICTS, id));
}

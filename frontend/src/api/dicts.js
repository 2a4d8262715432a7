// Dictionary entries (species, feeds, drugs, ...).

import { apiGet } from './client.js';

// Entries of one type; active only when activeOnly is set. Resolves to the
// list (an empty list when the answer holds none).
export async function listDicts(type, activeOnly = true) {
  const data = await apiGet('/dicts', { type, active: activeOnly ? 1 : undefined });
  return Array.isArray(data?.list) ? data.list : [];
}

// Pond pickers of the production pages.

import { apiGet } from './client.js';

// The ponds the user may see, as select options: label "pond_no name",
// value the id. Resolves to [] when the answer holds none.
export async function listPondOptions() {
  const data = await apiGet('/ponds/options');
  const list = Array.isArray(data?.list) ? data.list : [];
  return list.map((p) => ({ label: `${p.pond_no} ${p.name}`, value: p.id, status: p.status }));
}

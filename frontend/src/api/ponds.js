// Ponds (塘口).

import { apiGet } from './client.js';

// One page of ponds: {list, total}. params: keyword, status, species, page, pageSize.
export function listPonds(params) {
  return apiGet('/ponds', params);
}

// Every pond the account may see, for pickers: [{id, pond_no, name, status, area}].
export async function pondOptions() {
  const data = await apiGet('/ponds/options');
  return Array.isArray(data?.list) ? data.list : [];
}

// A pond option's label: code and name joined by a blank.
export function pondLabel(p) {
  return `${p.pond_no} ${p.name}`;
}

// The same ponds as select options: label "pond_no name", value the id.
export async function listPondOptions() {
  const list = await pondOptions();
  return list.map((p) => ({ label: pondLabel(p), value: p.id, status: p.status }));
}

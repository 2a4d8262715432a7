// The operation log (read only).

import { apiGet } from './client.js';

// {list, total}; params: module, keyword, date_from, date_to, page, pageSize.
export function listLogs(params) {
  return apiGet('/logs', params);
}

// Water-quality records. Saving and deleting go through RecordDialog and
// confirmDelete with WATER_PATH.

import { apiGet } from './client.js';

export const WATER_PATH = '/waters';

// One page of records: params are the filters (pond_id, result, keyword,
// date_from, date_to) with page and pageSize. Resolves to {list, total}.
export function listWaters(params) {
  return apiGet(WATER_PATH, params);
}

// The statistical reports.

import { apiGet } from './client.js';

// One report: {title, columns, rows, summary, date_from, date_to}. Both
// bounds are always sent, an empty one meaning "no bound on that side" (an
// absent one would mean the current month).
export function getReport(type, dateFrom = '', dateTo = '') {
  const q = `?date_from=${encodeURIComponent(dateFrom || '')}&date_to=${encodeURIComponent(dateTo || '')}`;
  return apiGet(`/reports/${encodeURIComponent(type)}${q}`);
}

// Spreadsheet export: the server builds the file, the page saves it.

import { apiPost } from './client.js';

// Builds an .xlsx of one sheet. rows are lists of texts in header order;
// perm is the export action key the server checks. Resolves to
// {file_name, base64}.
export function exportTable({ fileName, sheet = '数据', headers, rows, perm }) {
  return apiPost('/export/table', { file_name: fileName, sheet, headers, rows, perm });
}

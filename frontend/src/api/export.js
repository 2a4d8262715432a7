// Spreadsheet export: the server builds the file, the page saves it.

import { apiPost } from './client.js';

// A cell in the plain decimal form the export route has always taken:
// texts unchanged, numbers never in exponent notation, missing values as "".
export function cellText(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return '';
    const s = String(value);
    if (!/e/i.test(s)) return s;
    return value.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
  }
  return String(value);
}

// Whether numbers go as numeric cells (the route writes them with their
// column's `decimals`, so a sum works in a spreadsheet) rather than as text.
export const NUMERIC_CELLS = true;

// The body of an export: rows are lists of cells in header order, each a
// text or a number already rounded to its column's decimals; `decimals` has
// per column its decimals, or null for a column of texts. With numeric
// cells off, numbers become their plain text.
export function exportBody({ fileName, sheet = '数据', headers, rows, decimals, perm }, numeric) {
  const cell = (v) => (typeof v === 'number' && !numeric ? cellText(v) : v);
  return {
    file_name: fileName,
    sheet,
    headers,
    rows: rows.map((row) => row.map(cell)),
    decimals,
    perm,
  };
}

// Builds an .xlsx of one sheet; perm is the export action key the server
// checks. Resolves to {file_name, base64}.
export function exportTable(table) {
  return apiPost('/export/table', exportBody(table, NUMERIC_CELLS));
}

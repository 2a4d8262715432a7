// Spreadsheet import: the server reads the file, the page maps its columns,
// then stages the rows, has them checked and committed, polling progress.

import { apiDelete, apiGet, apiPost, apiRequest, itemPath, listOf } from './client.js';

// The pieces a file is sent in: well below the server's request limit.
export const FILE_PIECE_BYTES = 8 * 1024 * 1024;
// Rows per request while staging.
export const ROWS_PER_PIECE = 5000;

// {list: kinds with their columns, max_rows}
export function listImportKinds() {
  return apiGet('/imports/kinds');
}

// {file_name, base64} of a kind's template workbook.
export function importTemplate(kind) {
  return apiGet('/imports/template', { kind });
}

// Sends the file in pieces, then has it read. Resolves to its sheets:
// [{name, rows: [[cell text]]}].
export async function readImportFile(file, onProgress = () => {}) {
  let offset = 0;
  do {
    const piece = file.slice(offset, offset + FILE_PIECE_BYTES);
    await apiRequest('/imports/file', { method: 'POST', raw: piece, query: { offset } });
    offset += FILE_PIECE_BYTES;
    onProgress(Math.min(offset, file.size), file.size);
  } while (offset < file.size);
  const data = await apiPost('/imports/file/read', {});
  return Array.isArray(data?.sheets) ? data.sheets : [];
}

// Opens an import of the mapped sheets and sends their rows. Resolves to
// the import's id. sheets: [{kind, name, columns, rows: [{line, cells}]}].
export async function stageImport(sheets, takeStock, onProgress = () => {}) {
  const opened = await apiPost('/imports', {
    take_stock: takeStock,
    sheets: sheets.map(({ kind, name, columns }) => ({ kind, name, columns })),
  });
  const id = opened.id;
  const total = sheets.reduce((n, s) => n + s.rows.length, 0);
  let sent = 0;
  for (let i = 0; i < sheets.length; i += 1) {
    const rows = sheets[i].rows;
    for (let at = 0; at < rows.length; at += ROWS_PER_PIECE) {
      const piece = rows.slice(at, at + ROWS_PER_PIECE);
      await apiPost(`${itemPath('/imports', id)}/rows`, { sheet: i, rows: piece });
      sent += piece.length;
      onProgress(sent, total);
    }
  }
  return id;
}

export function startImportCheck(id) {
  return apiPost(`${itemPath('/imports', id)}/check`, {});
}

export function startImportCommit(id) {
  return apiPost(`${itemPath('/imports', id)}/commit`, {});
}

export function showImport(id) {
  return apiGet(itemPath('/imports', id), undefined, { silent: true });
}

// The listed problems: {list: [{sheet, sheet_name, line, message}], total}.
export async function listImportProblems(id, pageSize = 500) {
  const data = await apiGet(`${itemPath('/imports', id)}/problems`, { page: 1, pageSize });
  return { list: listOf(data), total: Number(data?.total) || 0 };
}

export function discardImport(id) {
  return apiDelete(itemPath('/imports', id), { silent: true });
}

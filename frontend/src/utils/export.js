// Export of one table: the server builds the .xlsx, the bridge (or a
// browser download) saves it.

import { ElMessage } from 'element-plus';
import { showError } from '../api/client.js';
import { cellText, exportTable } from '../api/export.js';
import { canSaveFile, saveFile } from '../native/bridge.js';
import { roundTo } from './round.js';

export { cellText };

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// Decimals of a number column that names none: the money and weight
// figures of the lists.
export const DEFAULT_DECIMALS = 2;

// One exported cell: a number rounded to its column's `decimals` (so no
// binary remainder such as 2.4000000000000004 leaves the page), anything
// else as text. Dates and codes are texts already and stay texts.
export function exportCell(value, decimals = DEFAULT_DECIMALS) {
  if (typeof value === 'number') {
    return Number.isFinite(value) ? roundTo(value, decimals ?? DEFAULT_DECIMALS) : '';
  }
  return cellText(value);
}

// Per column, its decimals when it holds numbers, null when it holds text:
// the declared decimals, or DEFAULT_DECIMALS for an undeclared column with
// a number in it.
export function columnDecimals(rows, count, declared = []) {
  return Array.from({ length: count }, (_, j) => {
    if (Number.isInteger(declared[j])) return declared[j];
    return rows.some((r) => typeof r?.[j] === 'number') ? DEFAULT_DECIMALS : null;
  });
}

function base64ToBytes(base64) {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Saves an exported file. Resolves to the saved path, or "" when the user
// cancelled the native dialog. Outside the window it starts a browser
// download and resolves to the file name.
export async function saveExportFile(fileName, base64) {
  if (canSaveFile()) return (await saveFile(fileName, base64)) || '';
  const blob = new Blob([base64ToBytes(base64)], { type: XLSX_TYPE });
  const url = URL.createObjectURL(blob);
  try {
    const a = document.createElement('a');
    a.href = url;
    a.download = fileName;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    // the click has handed the blob to the download; the address can go
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return fileName;
}

// Sends rows (lists of cells in header order) to the export route under the
// action key `perm` and saves the file. `decimals` gives, per column, the
// decimals of its numbers (see columnDecimals). Says how it went (a refused
// export is shown by the request layer, a failed save here); resolves to the
// saved path, or "" when nothing was saved.
export async function exportRows(fileName, headers, rows, perm, { decimals = [] } = {}) {
  if (!Array.isArray(rows) || rows.length === 0) {
    ElMessage.warning('暂无可导出的数据');
    return '';
  }
  try {
    const lines = rows.map((row) => (Array.isArray(row) ? row : []));
    const places = columnDecimals(lines, headers.length, decimals);
    const data = await exportTable({
      fileName,
      headers: headers.map(cellText),
      rows: lines.map((row) => row.map((cell, j) => exportCell(cell, places[j] ?? undefined))),
      decimals: places,
      perm,
    });
    const path = await saveExportFile(data?.file_name || fileName, data?.base64 || '');
    if (path) ElMessage.success(`导出成功：${path}`);
    return path;
  } catch (e) {
    showError(e, '导出失败');
    return '';
  }
}

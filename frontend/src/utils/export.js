// Export of one table: the server builds the .xlsx, the bridge (or a
// browser download) saves it.

import { ElMessage } from 'element-plus';
import { showError } from '../api/client.js';
import { exportTable } from '../api/export.js';
import { canSaveFile, saveFile } from '../native/bridge.js';

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// A cell as the export route wants it: texts unchanged, numbers in plain
// decimal form (never exponent notation), missing values as "".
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
// action key `perm` and saves the file. Says how it went (a refused export
// is shown by the request layer, a failed save here); resolves to the saved
// path, or "" when nothing was saved.
export async function exportRows(fileName, headers, rows, perm) {
  if (!Array.isArray(rows) || rows.length === 0) {
    ElMessage.warning('暂无可导出的数据');
    return '';
  }
  try {
    const data = await exportTable({
      fileName,
      headers: headers.map(cellText),
      rows: rows.map((row) => (Array.isArray(row) ? row : []).map(cellText)),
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

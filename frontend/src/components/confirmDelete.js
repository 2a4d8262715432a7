// Asks, then deletes one record: DELETE path + "/" + id. Shows "删除成功"
// and calls onDone (usually the list's load). Dismissing the box does
// nothing. Resolves to true when the record was deleted.

import { ElMessage, ElMessageBox } from 'element-plus';
import { apiDelete } from '../api/client.js';

export async function confirmDelete({ text, path, id, onDone }) {
  try {
    await ElMessageBox.confirm(text, '删除确认', {
      type: 'warning',
      confirmButtonText: '确认删除',
      cancelButtonText: '取消',
    });
  } catch {
    return false;
  }
  try {
    await apiDelete(`${path}/${encodeURIComponent(id)}`);
  } catch (e) {
    ElMessage.error(e?.message || '删除失败');
    return false;
  }
  ElMessage.success('删除成功');
  if (onDone) await onDone();
  return true;
}

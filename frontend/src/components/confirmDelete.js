// Asks, then deletes one record through `remove()` (the record kind's delete
// call, e.g. () => deletePond(row.id)). Shows "删除成功" and calls onDone
// (usually the list's load). Dismissing the box does nothing; a refusal has
// been shown by the request layer. Resolves to true when the record was
// deleted.

import { ElMessage, ElMessageBox } from 'element-plus';
import { showError } from '../api/client.js';

export async function confirmDelete({ text, remove, onDone }) {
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
    await remove();
  } catch (e) {
    showError(e, '删除失败');
    return false;
  }
  ElMessage.success('删除成功');
  if (onDone) await onDone();
  return true;
}

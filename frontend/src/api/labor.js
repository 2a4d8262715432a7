// Staff, monthly attendance and payroll.

import { apiDelete, apiGet, apiPost, apiSave, itemPath, listOf } from './client.js';

const STAFFS = '/staffs';

// Every staff member under the filters {post, keyword}. Resolves to the list.
export async function listStaffs(params, { silent } = {}) {
  return listOf(await apiGet(STAFFS, params, { silent }));
}

// Adds a member (no id) or saves an edited one; an emptied entry date is
// sent as "" and an emptied wage as 0.
export function saveStaff(form) {
  return apiSave(STAFFS, form.id, {
    ...form,
    entry_date: form.entry_date || '',
    daily_wage: form.daily_wage ?? 0,
  });
}

export function deleteStaff(id) {
  return apiDelete(itemPath(STAFFS, id));
}

// The month's attendance rows. Resolves to the list.
export async function listAttendances(month, { silent } = {}) {
  return listOf(await apiGet('/attendances', { month }, { silent }));
}

// Saves one member's month from a row {staff_id, days, overtime_days,
// leave_days}; emptied figures are 0.
export function saveAttendance(month, row) {
  return apiPost('/attendances', {
    staff_id: row.staff_id,
    month,
    days: row.days ?? 0,
    overtime_days: row.overtime_days ?? 0,
    leave_days: row.leave_days ?? 0,
    remark: '',
  });
}

// The month's payroll: {list, total}.
export async function listPayrolls(month) {
  const data = await apiGet('/payrolls', { month });
  return { list: listOf(data), total: Number(data?.total) || 0 };
}

// Computes the month's payroll from its attendance with one deduction per
// member. Resolves to the number of members paid.
export async function generatePayroll(month, deduct) {
  const data = await apiPost('/payrolls/generate', {
    month: month || '',
    bonus: 0,
    deduct: deduct ?? 0,
  });
  return data?.count ?? 0;
}

// Staff, monthly attendance and payroll.

import { apiGet, apiPost } from './client.js';

export const STAFF_PATH = '/staffs';

// Every staff member under the filters {post, keyword}: {list, total}.
export function listStaffs(params) {
  return apiGet(STAFF_PATH, params);
}

// The month's attendance rows: {list, month}.
export function listAttendances(month) {
  return apiGet('/attendances', { month });
}

// Saves one member's month: {staff_id, month, days, overtime_days, leave_days, remark}.
export function saveAttendance(body) {
  return apiPost('/attendances', body);
}

// The month's payroll: {list, month, total}.
export function listPayrolls(month) {
  return apiGet('/payrolls', { month });
}

// Computes the month's payroll from its attendance: {month, bonus, deduct}.
// Resolves to {count}.
export function generatePayroll(body) {
  return apiPost('/payrolls/generate', body);
}

// Pond choices of the staff form and the pond column: label "pond_no name",
// value the id, and the pond's own name for the "负责塘口" column.
export async function listStaffPondOptions() {
  const data = await apiGet('/ponds/options');
  const list = Array.isArray(data?.list) ? data.list : [];
  return list.map((p) => ({ label: `${p.pond_no} ${p.name}`, value: p.id, name: p.name }));
}

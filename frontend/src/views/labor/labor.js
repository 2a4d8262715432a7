// Fixed lists and row helpers of the labour page.

export const POSTS = ['养殖工', '临时工', '技术员', '仓管', '机修电工', '其他'];

// A member's pond ids from a list or from JSON array text; anything that
// does not read as a list of numbers counts as no ponds.
export function parsePondIds(value) {
  let list = value;
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  return list.filter((id) => typeof id === 'number' && Number.isFinite(id));
}

// The names of the member's ponds found among the options, joined by "、"
// ("" when none is found).
export function pondNames(pondIds, ponds) {
  const byId = new Map(ponds.map((p) => [p.value, p.name ?? p.label]));
  return parsePondIds(pondIds)
    .filter((id) => byId.has(id))
    .map((id) => byId.get(id))
    .join('、');
}

export const statusText = (status) => (Number(status) === 1 ? '在职' : '离职');

// The attendance table: employed members only, each with its row of the
// month (missing figures 0).
export function joinAttendance(staffs, attendances) {
  const byStaff = new Map(attendances.map((a) => [a.staff_id, a]));
  return staffs
    .filter((s) => Number(s.status) === 1)
    .map((s) => {
      const a = byStaff.get(s.id) || {};
      return {
        staff_id: s.id,
        staff_no: s.staff_no,
        name: s.name,
        post: s.post,
        daily_wage: Number(s.daily_wage) || 0,
        days: Number(a.days) || 0,
        overtime_days: Number(a.overtime_days) || 0,
        leave_days: Number(a.leave_days) || 0,
      };
    });
}

export const STAFF_EXPORT_HEADERS = [
  '工号',
  '姓名',
  '岗位',
  '负责塘口',
  '日工资(元)',
  '联系电话',
  '入职日期',
  '状态',
];

export function staffExportRows(staffs, ponds) {
  return staffs.map((s) => [
    s.staff_no,
    s.name,
    s.post,
    pondNames(s.pond_ids, ponds),
    s.daily_wage,
    s.phone,
    s.entry_date,
    statusText(s.status),
  ]);
}

export const PAYROLL_EXPORT_HEADERS = [
  '月份',
  '姓名',
  '岗位',
  '出勤天数',
  '基本工资(元)',
  '加班工资(元)',
  '扣款(元)',
  '实发合计(元)',
];

// Attendance days keep one decimal, the money columns two.
export const PAYROLL_EXPORT_DECIMALS = [null, null, null, 1, 2, 2, 2, 2];

export function payrollExportRows(payrolls) {
  return payrolls.map((p) => [
    p.month,
    p.staff_name,
    p.post,
    p.days,
    p.base,
    p.bonus,
    p.deduct,
    p.total,
  ]);
}

// The staff form as the edit dialog starts it from a listed row: the
// identity card number arrives masked and goes back masked unless changed.
export function staffFormFromRow(row, fresh) {
  return {
    ...fresh,
    id: row.id,
    name: row.name ?? '',
    post: row.post ?? '',
    pond_ids: parsePondIds(row.pond_ids),
    daily_wage: Number(row.daily_wage) || 0,
    phone: row.phone ?? '',
    id_card: row.id_card_enc ?? '',
    entry_date: row.entry_date ?? '',
    status: Number(row.status) === 0 ? 0 : 1,
  };
}

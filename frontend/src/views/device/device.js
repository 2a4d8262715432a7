// Fixed lists and row helpers of the device page.

export const DEVICE_TYPES = ['增氧机', '水泵', '投饵机', '发电机', '水质检测仪', '其他'];
export const DEVICE_STATES = ['正常', '维修中', '停用'];
export const SERVICE_TYPES = ['巡检', '保养', '维修'];
export const COMMON_AREA = '公共区域';

const STATE_TONES = { 正常: 'green', 维修中: 'red', 停用: 'gray' };

// Tag tone of a device state; unknown states are gray.
export function stateTone(status) {
  return STATE_TONES[status] || 'gray';
}

// Tag tone of a service record: repairs red, the rest green.
export function serviceTone(type) {
  return type === '维修' ? 'red' : 'green';
}

// The pond a device works at, or "公共区域" for a device placed at none.
export function pondLabel(row) {
  if (!row?.pond_id) return COMMON_AREA;
  return row.pond_name ?? '';
}

// True when the next service date is on or before `today` (both "YYYY-MM-DD").
export function isServiceDue(next, today) {
  return typeof next === 'string' && next !== '' && next <= today;
}

// The three stat cards from the list answer's summary.
export function summaryCards(summary) {
  const all = Number(summary?.all) || 0;
  const repair = Number(summary?.repair) || 0;
  return [
    {
      label: '设备总数',
      value: all,
      unit: '台',
      icon: 'SetUp',
      tone: 'blue',
      hint: '全部在册养殖设备',
    },
    {
      label: '正常运行',
      value: Math.max(all - repair, 0),
      unit: '台',
      icon: 'CircleCheck',
      tone: 'green',
      hint: '可正常投入使用',
    },
    {
      label: '维修中',
      value: repair,
      unit: '台',
      icon: 'Tools',
      tone: 'red',
      hint: '需跟进维修进度',
    },
  ];
}

// Columns of the "设备台账" export.
export const EXPORT_COLUMNS = [
  ['设备编号', 'code'],
  ['设备名称', 'name'],
  ['类型', 'type'],
  { label: '所属塘口', value: pondLabel },
  ['功率', 'power'],
  ['运行时长(h)', 'run_hours', 1],
  ['启用日期', 'start_date'],
  ['保养周期(天)', 'service_cycle', 0],
  ['下次保养', 'next_service'],
  ['最近保养', 'last_service'],
  ['状态', 'status'],
  ['备注', 'remark'],
];

// The pond form's rules and the status vocabulary.

import { limitRule } from '../../utils/rules.js';

export const POND_STATUSES = ['空塘', '养殖中', '待清塘', '病害观察'];

const TONES = { 养殖中: 'green', 空塘: 'gray', 待清塘: 'orange', 病害观察: 'red' };

// Tag tone of a pond status; any other text is blue.
export function pondStatusTone(status) {
  return TONES[status] || 'blue';
}

// 1 to 20 letters, digits or hyphens.
export const POND_NO_PATTERN = /^[A-Za-z0-9-]{1,20}$/;

// What each number of the pond form may hold.
export const POND_LIMITS = {
  area: { min: 0.1, max: 9999, label: '塘口面积' },
  depth: { min: 0.5, max: 5, label: '平均水深' },
  ph_min: { min: 0, max: 14, label: 'pH 下限' },
  ph_max: { min: 0, max: 14, label: 'pH 上限' },
  do_min: { min: 0, max: 20, label: '溶氧下限' },
  nh3_max: { min: 0, max: 20, label: '氨氮上限' },
};

// Rules of the pond form; `form` is the dialog's reactive form (the pH rule
// compares both limits).
export function pondRules(form) {
  return {
    pond_no: [
      { required: true, message: '请输入塘口编号', trigger: 'blur' },
      { pattern: POND_NO_PATTERN, message: '编号仅支持字母、数字和横杠', trigger: 'blur' },
    ],
    name: [{ required: true, message: '请输入塘口名称', trigger: 'blur' }],
    area: [
      { required: true, message: '请输入塘口面积', trigger: 'change' },
      limitRule(POND_LIMITS.area),
    ],
    depth: [
      { required: true, message: '请输入平均水深', trigger: 'change' },
      limitRule(POND_LIMITS.depth),
    ],
    water_source: [{ required: true, message: '请选择水源类型', trigger: 'change' }],
    type: [{ required: true, message: '请选择塘型', trigger: 'change' }],
    status: [{ required: true, message: '请选择状态', trigger: 'change' }],
    ph_max: [limitRule(POND_LIMITS.ph_max)],
    do_min: [limitRule(POND_LIMITS.do_min)],
    nh3_max: [limitRule(POND_LIMITS.nh3_max)],
    ph_min: [
      {
        validator: (_rule, value, callback) => {
          if (Number(value) >= Number(form.ph_max)) callback(new Error('pH 下限必须小于上限'));
          else callback();
        },
        trigger: 'change',
      },
      limitRule(POND_LIMITS.ph_min),
    ],
  };
}

// Validation of the measurement form; the server checks the ranges again.

import { limitRule, notAfterTodayRule } from '../../utils/rules.js';

// What each measurement may hold.
export const WATER_LIMITS = {
  temp: { min: 0, max: 45, label: '水温' },
  ph: { min: 0, max: 14, label: 'pH 值' },
  do: { min: 0, max: 30, label: '溶氧' },
  nh3: { min: 0, max: 20, label: '氨氮' },
  no2: { min: 0, max: 20, label: '亚硝酸盐' },
  transparency: { min: 0, max: 200, label: '透明度' },
};

// Dissolved oxygen may be left empty: it was not measured.
export const waterRules = {
  log_time: [
    { required: true, message: '请选择检测时间', trigger: 'change' },
    notAfterTodayRule('检测时间'),
  ],
  pond_id: [{ required: true, message: '请选择塘口', trigger: 'change' }],
  ph: [{ required: true, message: '请输入 pH 值', trigger: 'blur' }, limitRule(WATER_LIMITS.ph)],
  temp: [limitRule(WATER_LIMITS.temp)],
  do: [limitRule(WATER_LIMITS.do)],
  nh3: [limitRule(WATER_LIMITS.nh3)],
  no2: [limitRule(WATER_LIMITS.no2)],
  transparency: [limitRule(WATER_LIMITS.transparency)],
};

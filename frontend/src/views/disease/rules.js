// Validation of the case and medication forms; the server checks again.
import { limitRule, notAfterTodayRule } from '../../utils/rules.js';

export const CASE_STATES = ['待处理', '用药中', '已处理', '已解除'];
export const METHODS = ['拌料投喂', '全池泼洒', '浸泡'];

export const caseRules = {
  pond_id: [{ required: true, message: '请选择塘口', trigger: 'change' }],
  found_time: [
    { required: true, message: '请选择发现时间', trigger: 'change' },
    notAfterTodayRule('发现时间'),
  ],
  symptom: [{ required: true, message: '请填写主要症状', trigger: 'blur' }],
  deaths: [limitRule({ min: 0, label: '死亡尾数' })],
};

// The drug's rule is the dialog's: it judges the name against the stock items.
export const medicationRules = {
  start_date: [
    { required: true, message: '请选择用药日期', trigger: 'change' },
    notAfterTodayRule('用药日期'),
  ],
  days: [limitRule({ min: 1, max: 60, label: '用药天数' })],
  qty: [limitRule({ min: 0, label: '领用数量' })],
  withdraw_days: [limitRule({ min: 0, max: 90, label: '休药期' })],
  withdraw_degree_days: [limitRule({ min: 0, max: 100000, label: '休药度日' })],
};

// Tag tone of a case state.
export function caseStateTone(status) {
  if (status === '已解除' || status === '已处理') return 'green';
  if (status === '用药中') return 'blue';
  return 'orange';
}

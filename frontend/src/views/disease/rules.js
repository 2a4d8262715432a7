// Validation of the case and medication forms; the server checks again.
export const CASE_STATES = ['待处理', '用药中', '已处理', '已解除'];
export const METHODS = ['拌料投喂', '全池泼洒', '浸泡'];

export const caseRules = {
  pond_id: [{ required: true, message: '请选择塘口', trigger: 'change' }],
  found_time: [{ required: true, message: '请选择发现时间', trigger: 'change' }],
  symptom: [{ required: true, message: '请填写主要症状', trigger: 'blur' }],
};

export const medicationRules = {
  drug_name: [{ required: true, message: '请选择或输入药品名称', trigger: 'change' }],
  start_date: [{ required: true, message: '请选择用药日期', trigger: 'change' }],
};

// Tag tone of a case state.
export function caseStateTone(status) {
  if (status === '已解除' || status === '已处理') return 'green';
  if (status === '用药中') return 'blue';
  return 'orange';
}

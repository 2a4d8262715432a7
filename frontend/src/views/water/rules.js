// Validation of the measurement form; the server checks the ranges again.
export const waterRules = {
  log_time: [{ required: true, message: '请选择检测时间', trigger: 'change' }],
  pond_id: [{ required: true, message: '请选择塘口', trigger: 'change' }],
  ph: [{ required: true, message: '请输入 pH 值', trigger: 'blur' }],
  do: [{ required: true, message: '请输入溶氧', trigger: 'blur' }],
};

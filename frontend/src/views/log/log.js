// The operation log page's fixed lists.

// Exactly the modules the server writes, so every option finds its rows.
export const LOG_MODULES = [
  '用户登录',
  '系统设置',
  '塘口管理',
  '养殖批次',
  '投喂管理',
  '水质监测',
  '病害与用药',
  '库存管理',
  '捕捞销售',
  '设备管理',
  '用工管理',
  '数据导出',
];

// Tag tone of an action.
export function actionTone(action) {
  if (action === '删除') return 'red';
  if (action === '新增') return 'green';
  if (action === '修改' || action === '恢复') return 'blue';
  return 'gray';
}

export const LOG_EXPORT_COLUMNS = [
  ['操作时间', 'log_time'],
  ['操作人', 'username'],
  ['模块', 'module'],
  ['操作', 'action'],
  ['操作对象', 'target'],
  ['操作内容', 'detail'],
  ['IP 地址', 'ip'],
];

// Fixed lists, previews and row helpers of the harvest-and-sales page.

import { formatMoney } from '../../utils/format.js';

export const SETTLE_STATES = ['待回款', '部分回款', '已结算'];
export const PAY_METHODS = ['银行转账', '现金', '微信', '支付宝', '其他'];
export const SETTLE_TYPES = ['现结', '账期', '月结'];

const SETTLE_TONES = { 已结算: 'green', 部分回款: 'blue' };

// Tag tone of a settlement state: settled green, partly paid blue, else orange.
export function settleTone(state) {
  return SETTLE_TONES[state] || 'orange';
}

// A decimal rounded half up at `digits`, free of binary noise (964.5 stays 964.5).
function roundHalfUp(value, digits) {
  const f = 10 ** digits;
  return Math.round(Number((value * f).toFixed(6))) / f;
}

// The net weight proposed from gross and tare: one decimal, 0 when the
// difference is not positive.
export function netFrom(gross, tare) {
  const diff = (Number(gross) || 0) - (Number(tare) || 0);
  if (!(diff > 0)) return 0;
  return roundHalfUp(diff, 1);
}

// The read-only amount line of the sales form.
export function amountText(net, price) {
  return `${formatMoney((Number(net) || 0) * (Number(price) || 0))} 元`;
}

// What is still owed on an order, never below 0, at two decimals.
export function outstanding(row) {
  const left = roundHalfUp((Number(row?.amount) || 0) - (Number(row?.paid_amount) || 0), 2);
  return left > 0 ? left : 0;
}

// The sales form of an existing order.
export function harvestFormFromRow(row, fresh) {
  const form = { ...fresh, id: row.id };
  for (const key of Object.keys(fresh)) if (key in row && row[key] !== null) form[key] = row[key];
  form.batch_id = row.batch_id || '';
  form.customer_id = row.customer_id || '';
  return form;
}

// Columns of the "捕捞销售单据" export.
export const EXPORT_COLUMNS = [
  ['销售单号', 'order_no'],
  ['出鱼日期', 'harvest_date'],
  ['塘口', 'pond_name'],
  ['批次', 'batch_no'],
  ['品种', 'species'],
  ['毛重(kg)', 'gross', 1],
  ['皮重(kg)', 'tare', 1],
  ['净重(kg)', 'net', 1],
  ['单价(元)', 'price'],
  ['销售金额(元)', 'amount'],
  ['客户', 'customer_name'],
  ['结算状态', 'settle_status'],
  ['已回款(元)', 'paid_amount'],
  ['车牌号', 'plate'],
  ['押运人', 'escort'],
];

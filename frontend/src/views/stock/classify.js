// The stock page's own classification of an item and its category colours.

import { todayString } from '../../utils/format.js';

export const CATEGORIES = ['饵料', '渔药', '耗材', '其他'];
const CATEGORY_TONES = { 饵料: 'blue', 渔药: 'orange', 耗材: 'green', 其他: 'gray' };

export function categoryTone(category) {
  return CATEGORY_TONES[category] || 'gray';
}

// The local date `days` after `now`, "YYYY-MM-DD".
export function dateAfter(days, now = new Date()) {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days);
  return todayString(d);
}

export function isLow(item) {
  return Number(item.stock_qty) <= Number(item.safety_stock);
}

// "库存不足" (red) at or below the safety stock, else "临期" (orange) when
// the expiry date is on or before the local date 30 days ahead, else "正常".
export function classifyStock(item, now = new Date()) {
  if (isLow(item)) return { text: '库存不足', tone: 'red' };
  const expire = item.expire_date || '';
  if (expire && expire <= dateAfter(30, now)) return { text: '临期', tone: 'orange' };
  return { text: '正常', tone: 'green' };
}

// The value of an item's stock, in yuan with two decimals.
export function stockValue(item) {
  return Math.round((Number(item.stock_qty) || 0) * (Number(item.avg_price) || 0) * 100) / 100;
}

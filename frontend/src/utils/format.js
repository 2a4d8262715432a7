// Number and date formatters. Numbers use zh-CN grouping; a missing or
// unreadable value counts as 0.

function toNumber(value) {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Two decimals exactly: 1500 -> "1,500.00".
export function formatMoney(value) {
  return toNumber(value).toLocaleString('zh-CN', {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  });
}

// Between 0 and n decimals, trailing zeros dropped: 12.50 -> "12.5".
export function formatNumber(value, n = 2) {
  const digits = Math.min(20, Math.max(0, Math.trunc(toNumber(n))));
  return toNumber(value).toLocaleString('zh-CN', {
    minimumFractionDigits: 0,
    maximumFractionDigits: digits,
  });
}

// The locale's default: grouping, at most three decimals.
export function formatInteger(value) {
  return toNumber(value).toLocaleString('zh-CN');
}

const pad = (n) => String(n).padStart(2, '0');

// Local date "YYYY-MM-DD".
export function todayString(now = new Date()) {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// Local month "YYYY-MM".
export function monthString(now = new Date()) {
  return todayString(now).slice(0, 7);
}

// Local time "YYYY-MM-DD HH:MM:SS".
export function nowString(now = new Date()) {
  return `${todayString(now)} ${pad(now.getHours())}:${pad(now.getMinutes())}:${pad(now.getSeconds())}`;
}

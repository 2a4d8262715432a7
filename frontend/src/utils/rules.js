// Form rules shared by the record dialogs: the limits of number fields and
// dates that cannot lie ahead.
//
// el-input-number moves a typed value into its :min/:max without a word
// (99999999 becomes 9999 on blur). The forms therefore give their number
// inputs no limits and check them with limitRule: a value out of range stays
// as typed and the field says what it may hold.

import { formatNumber, todayString } from './format.js';

const bound = (n) => formatNumber(n, 6);

// The text naming the limits {min, max} of a field called `label`.
export function limitText({ min, max, label = '' }) {
  const hasMin = min !== undefined && min !== null;
  const hasMax = max !== undefined && max !== null;
  if (hasMin && hasMax) return `${label}应在 ${bound(min)}—${bound(max)} 之间`;
  if (hasMin) return min === 0 ? `${label}不能为负数` : `${label}不能小于 ${bound(min)}`;
  if (hasMax) return `${label}不能大于 ${bound(max)}`;
  return '';
}

// "" when `value` is empty or within the limits, otherwise the message.
export function limitError(value, limits) {
  if (value === undefined || value === null || value === '') return '';
  const n = Number(value);
  if (!Number.isFinite(n)) return `${limits.label || ''}请输入数字`;
  const { min, max } = limits;
  const low = min !== undefined && min !== null && n < min;
  const high = max !== undefined && max !== null && n > max;
  return low || high ? limitText(limits) : '';
}

// An el-form rule for the limits {min, max, label}, or a function giving
// them when they depend on the form (the quantity on hand, the amount still
// owed). An empty value passes: a `required` rule judges that.
export function limitRule(limits) {
  return {
    trigger: ['blur', 'change'],
    validator: (_rule, value, callback) => {
      const message = limitError(value, typeof limits === 'function' ? limits() : limits);
      if (message) callback(new Error(message));
      else callback();
    },
  };
}

// For the `disabled-date` of pickers of things that have happened: true for
// a day after today by the local calendar.
export function afterToday(date, now = new Date()) {
  return date instanceof Date && todayString(date) > todayString(now);
}

// "" when the date or date-time text is not after today, otherwise
// "<label>不能晚于今天".
export function futureDateError(value, label, now = new Date()) {
  if (typeof value !== 'string' || value.length < 10) return '';
  return value.slice(0, 10) > todayString(now) ? `${label}不能晚于今天` : '';
}

// An el-form rule refusing a date after today (the picker offers none, but a
// date can still be typed or come from an edited record).
export function notAfterTodayRule(label) {
  return {
    trigger: 'change',
    validator: (_rule, value, callback) => {
      const message = futureDateError(value, label);
      if (message) callback(new Error(message));
      else callback();
    },
  };
}

// The withdrawal end shown in the medication form before saving. It follows
// the server's rule: the last treatment day plus the withdrawal days, counted
// on calendar dates (UTC arithmetic on the date alone, so the browser's time
// zone and daylight-saving days never move it).

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const pad = (n, w = 2) => String(n).padStart(w, '0');

function whole(value) {
  const n = Number(value);
  return Number.isFinite(n) ? Math.trunc(n) : 0;
}

// "YYYY-MM-DD" `days` calendar days after `date`; "" when `date` is not a
// real date in that form.
export function addCalendarDays(date, days) {
  const m = DATE.exec(typeof date === 'string' ? date : '');
  if (!m) return '';
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const start = new Date(Date.UTC(y, mo - 1, d));
  start.setUTCFullYear(y); // years below 100 are not shifted into the 1900s
  if (start.getUTCMonth() !== mo - 1 || start.getUTCDate() !== d) return '';
  const t = new Date(start.getTime() + whole(days) * 86400000);
  return `${pad(t.getUTCFullYear(), 4)}-${pad(t.getUTCMonth() + 1)}-${pad(t.getUTCDate())}`;
}

// The text of the read-only "休药期至" field: "—" without a (valid) start
// date, otherwise start + max(days − 1, 0) + max(withdrawDays, 0).
export function withdrawUntilText(startDate, days, withdrawDays) {
  if (!startDate) return '—';
  const offset = Math.max(whole(days) - 1, 0) + Math.max(whole(withdrawDays), 0);
  return addCalendarDays(startDate, offset) || '—';
}

// The withdrawal days a drug's dictionary entry proposes: its `extra` text
// read as a JSON object with `withdraw_days` (a number; 0 when that is not
// numeric). null when the entry proposes nothing.
export function drugWithdrawDays(entry) {
  if (!entry || typeof entry.extra !== 'string' || !entry.extra) return null;
  let extra;
  try {
    extra = JSON.parse(entry.extra);
  } catch {
    return null;
  }
  if (!extra || typeof extra !== 'object' || Array.isArray(extra) || !('withdraw_days' in extra)) {
    return null;
  }
  const n = Number(extra.withdraw_days);
  return Number.isFinite(n) && extra.withdraw_days !== null && extra.withdraw_days !== '' ? n : 0;
}

// The withdrawal in degree-days (°C·d) a drug's dictionary entry gives: its
// `extra` JSON's `withdraw_degree_days` when a number above 0, else 0.
export function drugWithdrawDegreeDays(entry) {
  if (!entry || typeof entry.extra !== 'string' || !entry.extra) return 0;
  let extra;
  try {
    extra = JSON.parse(entry.extra);
  } catch {
    return 0;
  }
  if (!extra || typeof extra !== 'object' || Array.isArray(extra)) return 0;
  const v = extra.withdraw_degree_days;
  const n = typeof v === 'number' || (typeof v === 'string' && v.trim()) ? Number(v) : NaN;
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// The business parameter withdraw_default_days (GET /diseases/defaults) as a whole
// number of days above 0; 7 (the installed value) when it does not read so.
export function defaultWithdrawDays(configs) {
  const text = String(configs?.withdraw_default_days ?? '').trim();
  return /^\d+$/.test(text) && Number(text) > 0 ? Number(text) : 7;
}

// How the feeding list shows a record's feed coefficient.

import { formatNumber } from '../../utils/format.js';

// Two decimals, or "—" when the coefficient is not above 0.
export function coefText(value) {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? formatNumber(n, 2) : '—';
}

// Whether the record's coefficient is above the farm's alert value (the
// parameter feed_coef_alert): the server judges it and keeps the status
// current when the parameter changes.
export function coefDanger(row) {
  return row?.status === '饵料系数偏高';
}

// How the feeding list shows a record's feed coefficient.

import { formatNumber } from '../../utils/format.js';

// The page marks coefficients above this fixed threshold.
export const COEF_DANGER = 1.8;

// Two decimals, or "—" when the coefficient is not above 0.
export function coefText(value) {
  const n = Number(value);
  return Number.isFinite(n) && n > 0 ? formatNumber(n, 2) : '—';
}

export function coefDanger(value) {
  return Number(value) > COEF_DANGER;
}

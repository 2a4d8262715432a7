// Decimal rounding shared by the pages that derive money figures.

// Rounds to two decimals the way the server does: the shortest decimal text
// of the number, halves away from zero (so 4.75645 gives 4.76).
export function round2(value) {
  const n = Number(value);
  if (!Number.isFinite(n) || n === 0) return 0;
  const text = Math.abs(n).toString();
  if (/e/i.test(text)) return Math.round(n * 100) / 100;
  const [whole, frac = ''] = text.split('.');
  if (frac.length <= 2) return n;
  let cents = Number(whole + frac.slice(0, 2));
  if (frac[2] >= '5') cents += 1;
  const r = cents / 100;
  return n < 0 && r !== 0 ? -r : r;
}

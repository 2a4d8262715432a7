// Decimal rounding shared by the pages that derive figures.

// Rounds to `digits` decimals the way the server does: the shortest decimal
// text of the number, halves away from zero (so 4.75645 gives 4.76 at two).
export function roundTo(value, digits = 2) {
  const n = Number(value);
  if (!Number.isFinite(n) || n === 0) return 0;
  const d = Math.max(0, Math.min(10, Math.trunc(Number(digits)) || 0));
  const text = Math.abs(n).toString();
  if (/e/i.test(text)) {
    const f = 10 ** d;
    return Math.round(n * f) / f;
  }
  const [whole, frac = ''] = text.split('.');
  if (frac.length <= d) return n;
  let units = Number(whole + frac.slice(0, d));
  if (frac[d] >= '5') units += 1;
  const r = units / 10 ** d;
  return n < 0 && r !== 0 ? -r : r;
}

export function round2(value) {
  return roundTo(value, 2);
}

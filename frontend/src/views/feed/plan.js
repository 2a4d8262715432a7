// The daily ration (今日投喂计划): texts of the plan lines GET /feeds/plan
// answers, one per batch in farming.
import { formatNumber } from '../../utils/format.js';

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// What was fed as a percentage of the ration, whole; null without a ration.
export function planPercent(line) {
  if (!line || !finite(line.ration) || !(line.ration > 0)) return null;
  return Math.round(((Number(line.actual) || 0) / line.ration) * 100);
}

// Whether the day's feeding lies outside 60–120 % of the ration.
export function planOff(line) {
  const p = planPercent(line);
  return p !== null && (p > 120 || p < 60);
}

// The suggestion shown beside the feeding form for the batches of one pond
// (and one batch when chosen): "" when none of them is in the plan.
export function rationHint(lines, pondId, batchId) {
  const mine = (lines || []).filter(
    (l) => l.pond_id === Number(pondId) && (!batchId || l.batch_id === Number(batchId)),
  );
  if (!mine.length) return '';
  return mine
    .map((l) =>
      finite(l.ration)
        ? `${l.batch_no}：建议投喂 ${formatNumber(l.ration, 2)} kg（存塘 ${formatNumber(l.biomass, 1)} kg × ${formatNumber(l.rate, 1)}%，水温 ${formatNumber(l.temp, 1)}℃）`
        : `${l.batch_no}：暂无建议投喂量（${l.note}）`,
    )
    .join('；');
}

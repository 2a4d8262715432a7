// Figures of the cost page derived from the server's rows.

import { formatMoney } from '../../utils/format.js';
import { round2 } from '../../utils/round.js';

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

// The weight in kg a batch's cost is spread over: what it produced
// (`produced_weight`, the standing estimate plus the net weight sold) when
// the row carries it, else the standing estimate.
export function costWeight(row) {
  const produced = row?.produced_weight;
  return num(produced !== undefined && produced !== null ? produced : row?.est_weight);
}

// Cost per jin (half a kilogram): the batch's total cost over twice its
// weight in kg, rounded once; null (shown "—") for a batch without weight.
export function costPerJin(row) {
  const kg = costWeight(row);
  return kg > 0 ? round2(num(row.total_cost) / (kg * 2)) : null;
}

// A cost per jin as the table shows it.
export const costPerJinText = (row) => {
  const v = costPerJin(row);
  return v === null ? '—' : formatMoney(v);
};

// Water and power plus other costs, as one figure.
export function utilityAndOther(row) {
  return round2(num(row?.utility_cost) + num(row?.other_cost));
}

// The money columns the total row sums, by table column label.
export const SUMMED = {
  '苗种(元)': (r) => r.seed_cost,
  '饵料(元)': (r) => r.feed_cost,
  '渔药(元)': (r) => r.drug_cost,
  '人工(元)': (r) => r.labor_cost,
  '水电/其他': utilityAndOther,
  总成本: (r) => r.total_cost,
  销售额: (r) => r.revenue,
  利润: (r) => r.profit,
};

// The sum of a column over the rows, in whole fen so that no binary
// remainder reaches the display.
export function sumColumn(rows, pick) {
  const fen = rows.reduce((s, r) => s + Math.round(num(pick(r)) * 100), 0);
  return fen / 100;
}

export const EXPORT_HEADERS = [
  '批次号',
  '塘口',
  '品种',
  '状态',
  '苗种(元)',
  '饵料(元)',
  '渔药(元)',
  '人工(元)',
  '水电/其他(元)',
  '总成本(元)',
  '斤成本(元)',
  '销售额(元)',
  '利润(元)',
];

// One exported line per row, in EXPORT_HEADERS order.
export function exportLine(r) {
  return [
    r.batch_no,
    r.pond_name,
    r.species,
    r.status,
    r.seed_cost,
    r.feed_cost,
    r.drug_cost,
    r.labor_cost,
    utilityAndOther(r),
    r.total_cost,
    costPerJin(r),
    r.revenue,
    r.profit,
  ];
}

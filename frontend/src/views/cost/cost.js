// Figures of the cost page derived from the server's rows.

import { round2 } from '../../utils/round.js';

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

// Cost per jin (half a kilogram) of estimated standing weight: the batch's
// total cost over twice its weight in kg, rounded once; 0 without a weight.
export function costPerJin(row) {
  const kg = num(row?.est_weight);
  return kg > 0 ? round2(num(row.total_cost) / (kg * 2)) : 0;
}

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
    utilityAndOther(r).toFixed(2),
    r.total_cost,
    costPerJin(r).toFixed(2),
    r.revenue,
    r.profit,
  ];
}

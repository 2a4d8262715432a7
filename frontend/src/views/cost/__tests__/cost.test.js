import { describe, expect, it } from 'vitest';
import {
  SUMMED,
  costPerJin,
  costPerJinText,
  exportLine,
  sumColumn,
  utilityAndOther,
} from '../cost.js';

const row = (over = {}) => ({
  batch_no: 'B1',
  pond_name: '东塘',
  species: '草鱼',
  status: '养殖中',
  est_weight: 800,
  seed_cost: 100,
  feed_cost: 0,
  drug_cost: 0,
  labor_cost: 0,
  utility_cost: 1800,
  other_cost: 450.55,
  total_cost: 7610.32,
  unit_cost: 9.51,
  revenue: 3609,
  profit: -4001.32,
  ...over,
});

describe('cost page figures', () => {
  it('cost per jin is the total over twice the weight, rounded once', () => {
    expect(costPerJin(row())).toBe(4.76); // 7610.32 / 1600 = 4.75645
    expect(costPerJin(row({ total_cost: 25.6, est_weight: 1 }))).toBe(12.8); // never × 2
    expect(costPerJin(row({ est_weight: 0 }))).toBeNull();
    expect(costPerJin(row({ est_weight: null }))).toBeNull();
    expect(costPerJinText(row({ est_weight: 0 }))).toBe('—');
    expect(costPerJinText(row())).toBe('4.76');
  });

  it('spreads the cost over the weight produced when the row carries it', () => {
    // 20 kg left standing, 3,780 kg sold: the 20 kg alone would give 190.26
    expect(costPerJin(row({ est_weight: 20, produced_weight: 3800 }))).toBe(1);
    expect(costPerJin(row({ est_weight: 800, produced_weight: 0 }))).toBeNull();
    expect(costPerJin(row({ est_weight: 800, produced_weight: null }))).toBe(4.76);
  });

  it('the total row sums the shown rows to the fen', () => {
    const rows = [
      row({ seed_cost: 100 }),
      row({ seed_cost: 50 }),
      row({ seed_cost: 0.1 }),
      row({ seed_cost: 0.2 }),
    ];
    expect(sumColumn(rows, SUMMED['苗种(元)'])).toBe(150.3);
    expect(sumColumn(rows, SUMMED['水电/其他'])).toBe(9002.2);
    expect(sumColumn([], SUMMED['利润'])).toBe(0);
    expect(SUMMED['斤成本(元)']).toBeUndefined();
    expect(utilityAndOther(row({ utility_cost: 0.1, other_cost: 0.2 }))).toBe(0.3);
  });

  it('an exported line follows the headers', () => {
    expect(exportLine(row())).toEqual([
      'B1',
      '东塘',
      '草鱼',
      '养殖中',
      100,
      0,
      0,
      0,
      2250.55,
      7610.32,
      4.76,
      3609,
      -4001.32,
    ]);
  });
});

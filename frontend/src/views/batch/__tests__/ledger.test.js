import { describe, expect, it } from 'vitest';
import { ledgerOption, ledgerRows } from '../ledger.js';

// A ledger as the route answers it: 10000 stocked, 300 dead of two causes,
// 2500 sold (some converted from weight), a stocktake of −200: 7000 stand.
const LEDGER = {
  stocked: 10000,
  deaths: 300,
  deaths_by_cause: [
    { cause: '缺氧浮头', qty: 200 },
    { cause: '病害', qty: 100 },
  ],
  harvested: 2500,
  harvest_estimated: true,
  stocktake_adjusted: -200,
  survival_adjusted: 0,
  survival_override: 0,
  standing: 7000,
  count_basis: '盘点',
  count_date: '2031-03-12',
  stocktakes: [{ id: 1, take_date: '2031-03-12', qty_variance: -200 }],
  series: [
    { date: '2031-03-01', standing: 10000, biomass: 500 },
    { date: '2031-03-11', standing: 7200, biomass: 720 },
    { date: '2031-03-20', standing: 7000, biomass: 770 },
  ],
  samples: [
    { sample_date: '2031-03-11', biomass: 720 },
    { sample_date: '2031-04-01', biomass: 900 }, // after the series: not drawn
  ],
};

describe('count ledger', () => {
  it('lists stocked to standing with each cause and the adjustments that happened', () => {
    const rows = ledgerRows(LEDGER);
    expect(rows.map((r) => [r.label, r.qty])).toEqual([
      ['放苗', 10000],
      ['死亡 · 缺氧浮头', -200],
      ['死亡 · 病害', -100],
      ['出鱼', -2500],
      ['盘点调整', -200],
      ['存塘', 7000],
    ]);
    // The signed rows add up to the standing count.
    expect(rows.slice(0, -1).reduce((s, r) => s + r.qty, 0)).toBe(7000);
    expect(rows.find((r) => r.key === 'harvested').note).toMatch(/折算/);
    expect(rows.at(-1).note).toBe('盘点 2031-03-12 起推算');

    // No deaths, no stocktake, a typed survival: its adjustment shows instead.
    const typed = ledgerRows({
      stocked: 100,
      deaths_by_cause: [],
      harvested: 0,
      survival_adjusted: -10,
      survival_override: 90,
      standing: 90,
      count_basis: '抽样成活率',
      count_date: '2031-03-11',
    });
    expect(typed.map((r) => r.key)).toEqual([
      'stocked',
      'deaths',
      'harvested',
      'survival',
      'standing',
    ]);
    expect(typed[3].note).toContain('90%');
    expect(Object.is(typed[2].qty, 0)).toBe(true); // nothing sold: "0", not "-0"
    expect(ledgerRows(null)).toEqual([]);
  });

  it('charts count and biomass on two axes with the samples of the drawn days', () => {
    const o = ledgerOption(LEDGER);
    expect(o.xAxis.data).toEqual(['2031-03-01', '2031-03-11', '2031-03-20']);
    expect(o.yAxis).toHaveLength(2);
    const [count, weight, samples] = o.series;
    expect(count.data).toEqual([10000, 7200, 7000]);
    expect(weight.yAxisIndex).toBe(1);
    expect(weight.data).toEqual([500, 720, 770]);
    expect(samples.type).toBe('scatter');
    expect(samples.data).toEqual([['2031-03-11', 720]]);
    expect(ledgerOption({}).series[0].data).toEqual([]);
  });
});

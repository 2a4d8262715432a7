import { describe, expect, it } from 'vitest';
import { INDICATORS, defaultRange, outOfBand, trendOption } from '../trend.js';

const LIMITS = { ph_min: 6.5, ph_max: 8.5, do_min: 4, nh3_max: 0.5, no2_max: 0.15 };

describe('water trend chart', () => {
  it('judges values against a band as the server does', () => {
    const cases = [
      [6.5, [6.5, 8.5], false], // the limits themselves are normal
      [8.5, [6.5, 8.5], false],
      [6.49, [6.5, 8.5], true],
      [8.51, [6.5, 8.5], true],
      [3.9, [4, null], true], // one-sided bands
      [99, [4, null], false],
      [0.6, [null, 0.5], true],
      [25, null, false], // no band: never out
      [null, [6.5, 8.5], false],
    ];
    for (const [value, band, out] of cases) expect(outOfBand(value, band), `${value}`).toBe(out);
  });

  it('draws one grid per indicator with bands, marked points and breach spans', () => {
    const trend = {
      limits: LIMITS,
      series: {
        do: [
          ['2027-03-01 00:00:00', 6],
          ['2027-03-01 04:00:00', 2.5],
        ],
        ph: [
          ['2027-03-01 00:00:00', 7.2],
          ['2027-03-01 04:00:00', 9.1],
        ],
        temp: [['2027-03-01 00:00:00', 18]],
      },
      breaches: [
        {
          from: '2027-02-28 04:00:00',
          to: '2027-03-01 04:00:00',
          text: '溶氧不足',
          below_floor: false,
        },
        {
          from: '2027-03-01 04:00:00',
          to: '2027-03-01 04:00:00',
          text: '溶氧低于 3 mg/L',
          below_floor: true,
        },
      ],
    };
    const o = trendOption(trend);
    expect(o.series.map((s) => s.name)).toEqual(INDICATORS.map((i) => i.label));
    expect(o.grid).toHaveLength(5);
    const byKey = Object.fromEntries(INDICATORS.map((ind, i) => [ind.key, o.series[i]]));
    // Out-of-limit readings are the marked ones.
    expect(byKey.ph.data.map((d) => Boolean(d.outOfLimit))).toEqual([false, true]);
    expect(byKey.do.data.map((d) => Boolean(d.outOfLimit))).toEqual([false, true]);
    // The normal bands follow the limits; the temperature has none.
    expect(byKey.ph.markArea.data[0].map((e) => e.yAxis)).toEqual([6.5, 8.5]);
    expect(byKey.do.markArea.data[0].map((e) => e.yAxis)).toEqual([4, 'max']);
    expect(byKey.nh3.markArea.data[0].map((e) => e.yAxis)).toEqual(['min', 0.5]);
    expect(byKey.temp.markArea).toBeUndefined();
    // The breach span shades the oxygen grid; the low reading is pinned.
    expect(byKey.do.markArea.data[1].map((e) => e.xAxis)).toEqual([
      '2027-02-28 04:00:00',
      '2027-03-01 04:00:00',
    ]);
    expect(byKey.do.markPoint.data).toEqual([
      { coord: ['2027-03-01 04:00:00', 2.5], name: '溶氧低于 3 mg/L' },
    ]);
  });

  it('copes with an empty answer and defaults to 30 days', () => {
    const o = trendOption(null);
    expect(o.series.every((s) => s.data.length === 0)).toBe(true);
    expect(defaultRange('2027-03-01')).toEqual(['2027-01-31', '2027-03-01']);
    expect(defaultRange('2024-03-10')).toEqual(['2024-02-10', '2024-03-10']);
  });
});

import { describe, expect, it } from 'vitest';
import { growthOption, growthPoints } from '../growth.js';

describe('growth curve', () => {
  it('puts the samples in time order, same-day samples in the order entered', () => {
    // as the route answers: newest first
    const samples = [
      { id: 4, sample_date: '2026-08-01', avg_weight: 210 },
      { id: 5, sample_date: '2026-07-01', avg_weight: 150.5 },
      { id: 3, sample_date: '2026-07-01', avg_weight: 148 },
      { id: 1, sample_date: '2026-06-01', avg_weight: '80' },
      { id: 2, sample_date: '', avg_weight: 90 },
      { id: 6, sample_date: '2026-09-01', avg_weight: null },
    ];
    const points = growthPoints(samples);
    expect(points).toEqual([
      { date: '2026-06-01', weight: 80 },
      { date: '2026-07-01', weight: 148 },
      { date: '2026-07-01', weight: 150.5 },
      { date: '2026-08-01', weight: 210 },
    ]);
    const option = growthOption(points);
    expect(option.xAxis.data).toEqual(['2026-06-01', '2026-07-01', '2026-07-01', '2026-08-01']);
    expect(option.series[0]).toMatchObject({
      name: '平均体重',
      type: 'line',
      data: [80, 148, 150.5, 210],
    });
    expect(growthPoints(null)).toEqual([]);
  });
});

import { describe, expect, it } from 'vitest';
import { planOff, planPercent, rationHint } from '../plan.js';

describe('daily ration', () => {
  it('compares what was fed with the ration', () => {
    const cases = [
      [{ ration: 31.5, actual: 31.5 }, 100, false],
      [{ ration: 31.5, actual: 37.8 }, 120, false], // 120 % is still within
      [{ ration: 31.5, actual: 38 }, 121, true],
      [{ ration: 31.5, actual: 18.9 }, 60, false],
      [{ ration: 31.5, actual: 0 }, 0, true],
      [{ ration: null, actual: 10 }, null, false], // no ration: nothing to judge
      [{ ration: 0, actual: 10 }, null, false],
    ];
    for (const [line, percent, off] of cases) {
      expect(planPercent(line), JSON.stringify(line)).toBe(percent);
      expect(planOff(line), JSON.stringify(line)).toBe(off);
    }
  });

  it('suggests the ration of the form’s pond and batch', () => {
    const lines = [
      { pond_id: 1, batch_id: 10, batch_no: 'B1', ration: 31.5, biomass: 900, rate: 3.5, temp: 26 },
      { pond_id: 1, batch_id: 11, batch_no: 'B2', ration: null, note: '无水温记录' },
      { pond_id: 2, batch_id: 12, batch_no: 'B3', ration: 5, biomass: 100, rate: 5, temp: 27 },
    ];
    expect(rationHint(lines, 1, 10)).toBe('B1：建议投喂 31.5 kg（存塘 900 kg × 3.5%，水温 26℃）');
    expect(rationHint(lines, '1', '')).toBe(
      'B1：建议投喂 31.5 kg（存塘 900 kg × 3.5%，水温 26℃）；B2：暂无建议投喂量（无水温记录）',
    );
    expect(rationHint(lines, 3, '')).toBe('');
  });
});

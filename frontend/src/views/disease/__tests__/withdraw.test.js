import { afterEach, describe, expect, it } from 'vitest';
import { addCalendarDays, drugWithdrawDays, withdrawUntilText } from '../withdraw.js';

const ORIGINAL_TZ = process.env.TZ;
afterEach(() => {
  process.env.TZ = ORIGINAL_TZ;
});

describe('withdrawal end in the medication form', () => {
  it('runs under zones that really differ', () => {
    // Without this the zone loop below could silently run in one zone only.
    process.env.TZ = 'America/New_York';
    expect(new Date(2025, 2, 10) - new Date(2025, 2, 9)).toBe(23 * 3600 * 1000);
    process.env.TZ = 'Asia/Shanghai';
    expect(new Date(2025, 2, 10) - new Date(2025, 2, 9)).toBe(24 * 3600 * 1000);
  });

  const cases = [
    ['2025-05-01', 3, 7, '2025-05-10'],
    ['2025-03-01', 3, 7, '2025-03-10'],
    ['2025-03-01', 1, 0, '2025-03-01'],
    ['2025-03-01', 0, -4, '2025-03-01'],
    ['2025-03-08', 2, 1, '2025-03-10'], // across New York's short day
    ['2025-10-31', 3, 1, '2025-11-03'], // across its long day
    ['2024-02-27', 2, 1, '2024-02-29'],
    ['2024-12-30', 3, 5, '2025-01-06'],
    ['2025-03-01', '3', '7', '2025-03-10'],
    ['2025-03-01', null, undefined, '2025-03-01'],
    ['', 3, 7, '—'],
    ['2025/03/01', 3, 7, '—'],
    ['2025-02-30', 3, 7, '—'],
  ];
  for (const tz of ['Asia/Shanghai', 'UTC', 'America/New_York']) {
    it(`counts calendar days in ${tz}`, () => {
      process.env.TZ = tz;
      for (const [start, days, withdraw, want] of cases) {
        expect(withdrawUntilText(start, days, withdraw), `${start} ${days} ${withdraw}`).toBe(want);
      }
      expect(addCalendarDays('2025-03-09', 1)).toBe('2025-03-10');
      expect(addCalendarDays('2025-11-02', -1)).toBe('2025-11-01');
    });
  }
});

describe('withdrawal days proposed by a drug entry', () => {
  it('reads withdraw_days from a JSON object and ignores anything else', () => {
    expect(drugWithdrawDays({ extra: '{"withdraw_days":15}' })).toBe(15);
    expect(drugWithdrawDays({ extra: '{"withdraw_days":"10"}' })).toBe(10);
    expect(drugWithdrawDays({ extra: '{"withdraw_days":"多日"}' })).toBe(0);
    expect(drugWithdrawDays({ extra: '{"withdraw_days":null}' })).toBe(0);
    expect(drugWithdrawDays({ extra: '{"other":1}' })).toBeNull();
    expect(drugWithdrawDays({ extra: '[15]' })).toBeNull();
    expect(drugWithdrawDays({ extra: 'not json' })).toBeNull();
    expect(drugWithdrawDays({ extra: '' })).toBeNull();
    expect(drugWithdrawDays(undefined)).toBeNull();
  });
});

describe('degree-days of a drug entry', () => {
  it('reads withdraw_degree_days when it is a number above 0', async () => {
    const { drugWithdrawDegreeDays } = await import('../withdraw.js');
    const cases = [
      ['{"withdraw_days":15,"withdraw_degree_days":500}', 500],
      ['{"withdraw_degree_days":"375"}', 375],
      ['{"withdraw_degree_days":0}', 0],
      ['{"withdraw_degree_days":-5}', 0],
      ['{"withdraw_degree_days":""}', 0],
      ['{"withdraw_degree_days":null}', 0],
      ['{"withdraw_days":15}', 0],
      ['not json', 0],
      ['[500]', 0],
    ];
    for (const [extra, n] of cases) expect(drugWithdrawDegreeDays({ extra }), extra).toBe(n);
    expect(drugWithdrawDegreeDays(null)).toBe(0);
  });
});

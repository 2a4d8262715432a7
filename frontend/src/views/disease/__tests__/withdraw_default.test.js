import { describe, expect, it } from 'vitest';
import { defaultWithdrawDays } from '../withdraw.js';

describe('default withdrawal days from the business parameters', () => {
  it.each([
    [{ withdraw_default_days: '15' }, 15],
    [{ withdraw_default_days: ' 10 ' }, 10],
    [{ withdraw_default_days: '0' }, 7],
    [{ withdraw_default_days: '2.5' }, 7],
    [{ withdraw_default_days: 'abc' }, 7],
    [{}, 7],
    [null, 7],
  ])('%j gives %d', (configs, days) => expect(defaultWithdrawDays(configs)).toBe(days));
});

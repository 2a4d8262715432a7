import { describe, expect, it } from 'vitest';
import { afterToday, futureDateError, limitError, limitRule, limitText } from '../rules.js';

describe('number limits', () => {
  it.each([
    [99999999, { min: 0.1, max: 9999, label: '塘口面积' }, '塘口面积应在 0.1—9,999 之间'],
    [15, { min: 0, max: 14, label: 'pH 值' }, 'pH 值应在 0—14 之间'],
    [-0.01, { min: 0, label: '投喂量' }, '投喂量不能为负数'],
    [0, { min: 0.01, label: '单价' }, '单价不能小于 0.01'],
    [500, { max: 365, label: '账期' }, '账期不能大于 365'],
    [14, { min: 0, max: 14, label: 'pH 值' }, ''],
    [0, { min: 0, max: 14, label: 'pH 值' }, ''],
    [null, { min: 1, max: 60, label: '用药天数' }, ''],
    ['', { min: 1, max: 60, label: '用药天数' }, ''],
    ['abc', { min: 1, label: '用药天数' }, '用药天数请输入数字'],
  ])('%j against %j: %j', (value, limits, message) => {
    expect(limitError(value, limits)).toBe(message);
  });

  it('the rule reports through the callback and reads limits that move', () => {
    let max = 100;
    const rule = limitRule(() => ({ min: 0.01, max, label: '回款金额' }));
    const seen = [];
    const run = (v) => rule.validator(null, v, (e) => seen.push(e ? e.message : 'ok'));
    run(100);
    max = 40;
    run(100);
    run(40);
    expect(seen).toEqual(['ok', '回款金额应在 0.01—40 之间', 'ok']);
    expect(limitText({ label: '空' })).toBe('');
  });
});

describe('dates that cannot lie ahead', () => {
  const now = new Date(2026, 11, 21, 23, 30); // 21 December, late evening
  it('disables the days after today by the local calendar', () => {
    expect(afterToday(new Date(2026, 11, 21), now)).toBe(false);
    expect(afterToday(new Date(2026, 11, 22), now)).toBe(true);
    expect(afterToday(new Date(2027, 0, 1), now)).toBe(true);
    expect(afterToday(new Date(2025, 11, 31), now)).toBe(false);
    expect(afterToday('2027-01-01', now)).toBe(false);
  });

  it.each([
    ['2026-12-21', ''],
    ['2026-12-21 23:59:59', ''],
    ['2026-12-22', '投喂日期不能晚于今天'],
    ['2026-12-22 00:00:00', '投喂日期不能晚于今天'],
    ['', ''],
    [null, ''],
  ])('%j: %j', (value, message) => {
    expect(futureDateError(value, '投喂日期', now)).toBe(message);
  });
});

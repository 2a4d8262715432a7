import { describe, expect, it } from 'vitest';
import {
  formatMoney,
  formatNumber,
  formatInteger,
  todayString,
  monthString,
  nowString,
} from '../format.js';

describe('number formatters', () => {
  it.each([
    [1500, '1,500.00'],
    [0, '0.00'],
    [-1234.5, '-1,234.50'],
    [1234567.891, '1,234,567.89'],
    ['88.8', '88.80'],
    [null, '0.00'],
    [undefined, '0.00'],
    ['abc', '0.00'],
  ])('formatMoney(%j) is %s', (value, text) => {
    expect(formatMoney(value)).toBe(text);
  });

  it.each([
    [[12.5], '12.5'],
    [[12], '12'],
    [[1234.567], '1,234.57'],
    [[1234.567, 1], '1,234.6'],
    [[1234.567, 0], '1,235'],
    [[0.1 + 0.2], '0.3'],
    [[null], '0'],
  ])('formatNumber(%j) is %s', (args, text) => {
    expect(formatNumber(...args)).toBe(text);
  });

  it.each([
    [12345, '12,345'],
    [1234.5678, '1,234.568'],
    [undefined, '0'],
  ])('formatInteger(%j) is %s', (value, text) => {
    expect(formatInteger(value)).toBe(text);
  });
});

describe('date strings', () => {
  it('pads every field of the local time', () => {
    const t = new Date(2024, 0, 5, 7, 8, 9);
    expect(todayString(t)).toBe('2024-01-05');
    expect(monthString(t)).toBe('2024-01');
    expect(nowString(t)).toBe('2024-01-05 07:08:09');
  });

  it('uses the current time by default', () => {
    expect(todayString()).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(nowString()).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
    expect(nowString().startsWith(monthString())).toBe(true);
  });
});

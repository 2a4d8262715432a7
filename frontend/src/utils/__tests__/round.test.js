import { describe, expect, it } from 'vitest';
import { round2 } from '../round.js';

describe('round2', () => {
  it.each([
    [4.75645, 4.76],
    [1.005, 1.01],
    [18.525, 18.53],
    [-2.675, -2.68],
    [2.5, 2.5],
    [1.236, 1.24],
    [1.234, 1.23],
    [3, 3],
    [0.1 + 0.2, 0.3],
    [-0.004, 0],
    [1e-9, 0],
    [123456789.125, 123456789.13],
    [NaN, 0],
    ['12.345', 12.35],
  ])('round2(%j) is %j', (value, want) => {
    expect(round2(value)).toBe(want);
  });
});

import { describe, expect, it } from 'vitest';
import { round2, roundTo } from '../round.js';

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

describe('roundTo', () => {
  it.each([
    [2.4000000000000004, 1, 2.4],
    [0.45, 1, 0.5],
    [12.5, 0, 13],
    [-12.5, 0, -13],
    [5.00625, 3, 5.006],
    [5.0065, 3, 5.007],
    [7, 3, 7],
    [1.25, undefined, 1.25],
  ])('roundTo(%j, %j) is %j', (value, digits, want) => {
    expect(roundTo(value, digits)).toBe(want);
  });
});

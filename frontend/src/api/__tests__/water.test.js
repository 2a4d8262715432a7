import { describe, expect, it } from 'vitest';
import { waterBody } from '../water.js';

describe('water measurement body', () => {
  const form = { pond_id: 3, log_time: '2026-12-21 08:00:00', temp: 25, ph: 7.2, nh3: 0.2 };
  it.each([
    [null, null],
    [undefined, null],
    ['', null],
    [0, 0],
    [3.5, 3.5],
  ])('dissolved oxygen %j is sent as %j', (value, sent) => {
    expect(waterBody({ ...form, do: value }).do).toBe(sent);
  });

  it('any other emptied figure is sent as 0', () => {
    const body = waterBody({ ...form, temp: null, no2: undefined, transparency: '', do: 4 });
    expect(body).toMatchObject({ temp: 0, no2: 0, transparency: 0, ph: 7.2, nh3: 0.2, do: 4 });
  });
});

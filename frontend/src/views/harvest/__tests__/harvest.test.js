import { describe, expect, it } from 'vitest';
import { amountText, harvestFormFromRow, netFrom, outstanding, settleTone } from '../harvest.js';
import { harvestBody } from '../../../api/harvest.js';

describe('harvest page helpers', () => {
  it('proposes the net weight from gross and tare', () => {
    const cases = [
      [1000, 35.5, 964.5],
      [30, 40, 0],
      [50, 50, 0],
      [10.25, 0, 10.3], // halves round up
      [0.3, 0.1, 0.2], // no binary noise
      [undefined, 5, 0],
      [500, null, 500],
    ];
    for (const [gross, tare, net] of cases)
      expect(netFrom(gross, tare), `${gross} - ${tare}`).toBe(net);
  });

  it('previews the amount and the outstanding amount', () => {
    expect(amountText(500, 12.5)).toBe('6,250.00 元');
    expect(amountText(0, 12)).toBe('0.00 元');
    expect(outstanding({ amount: 1000, paid_amount: 400 })).toBe(600);
    expect(outstanding({ amount: 1000, paid_amount: 999.99 })).toBe(0.01);
    expect(outstanding({ amount: 100, paid_amount: 100 })).toBe(0);
    expect(outstanding({ amount: 100, paid_amount: 120 })).toBe(0);
  });

  it('tags settlement states', () => {
    expect(settleTone('已结算')).toBe('green');
    expect(settleTone('部分回款')).toBe('blue');
    expect(settleTone('待回款')).toBe('orange');
    expect(settleTone('')).toBe('orange');
  });

  it('sends empty choices as 0 and reads rows back into the form', () => {
    const body = harvestBody({
      pond_id: 3,
      batch_id: '',
      customer_id: '',
      net: 10,
      price: 2,
      harvest_date: '2026-03-05',
    });
    expect(body).toMatchObject({
      pond_id: 3,
      batch_id: 0,
      customer_id: 0,
      gross: 0,
      tare: 0,
      net: 10,
    });
    const fresh = { pond_id: '', batch_id: '', species: '', customer_id: '', remark: '' };
    const form = harvestFormFromRow(
      { id: 7, pond_id: 3, batch_id: null, species: '草鱼', customer_id: 4, remark: null },
      fresh,
    );
    expect(form).toEqual({
      id: 7,
      pond_id: 3,
      batch_id: '',
      species: '草鱼',
      customer_id: 4,
      remark: '',
    });
  });
});

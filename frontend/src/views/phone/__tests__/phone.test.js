import { describe, expect, it } from 'vitest';
import {
  allowedKinds,
  deathError,
  feedError,
  rationLeft,
  sampleError,
  waterError,
  waterRecord,
} from '../phone.js';

describe('the phone forms', () => {
  it.each([
    ['no ration', { ration: null, actual: 3 }, null],
    ['nothing fed', { ration: 12.34, actual: 0 }, 12.3],
    ['part fed', { ration: 12.5, actual: 4.25 }, 8.3],
    ['fed beyond it', { ration: 10, actual: 12 }, 0],
  ])('what is left of the ration: %s', (_name, batch, left) => {
    expect(rationLeft(batch)).toBe(left);
  });

  it.each([
    ['feed', feedError, { feed_name: '', qty: '5', times: 1 }, '请选择饵料'],
    ['feed', feedError, { feed_name: '料', qty: '', times: 1 }, '请输入投喂量'],
    ['feed', feedError, { feed_name: '料', qty: '0', times: 1 }, '投喂量应在 0.1—100,000 之间'],
    ['feed', feedError, { feed_name: '料', qty: '5,5', times: 1 }, '投喂量请输入数字'],
    ['feed', feedError, { feed_name: '料', qty: '5.5', times: 2 }, ''],
    ['deaths', deathError, { batch_id: 3, qty: '2.5' }, '死亡尾数应为整数'],
    ['deaths', deathError, { batch_id: 3, qty: '0' }, '死亡尾数应在 1—10,000,000 之间'],
    ['deaths', deathError, { batch_id: 0, qty: '5' }, '请选择批次'],
    ['water', waterError, { ph: '' }, '请输入 pH 值'],
    ['water', waterError, { ph: '7', temp: '60' }, '水温应在 0—45 之间'],
    ['water', waterError, { ph: '7', do: '' }, ''],
    [
      'sample',
      sampleError,
      { batch_id: 3, avg_weight: '150', sample_qty: '0' },
      '抽样尾数应在 1—10,000 之间',
    ],
  ])('%s form refuses %j', (_kind, check, form, message) => {
    expect(check(form)).toBe(message);
  });

  it('sends an unmeasured dissolved oxygen as null and the others as numbers', () => {
    const body = waterRecord(4, { log_time: '2026-03-08 07:00:00', ph: '7.2', temp: '', do: '' });
    expect(body).toMatchObject({ pond_id: 4, ph: 7.2, temp: 0, do: null, nh3: 0, no2: 0 });
  });

  it('offers only the records the role may make', () => {
    const role = (menus, actions) => ({
      menu: (k) => menus.includes(k),
      action: (k) => actions.includes(k),
    });
    const kinds = (r) => allowedKinds(r).map((k) => k.kind);
    expect(kinds(role(['feed', 'water'], ['feed:add', 'water:add']))).toEqual([
      'feed',
      'death',
      'water',
    ]);
    expect(kinds(role(['water'], ['water:add']))).toEqual(['water']);
    expect(kinds(role(['batch'], ['batch:edit', 'feed:add']))).toEqual(['death', 'sample']);
  });
});

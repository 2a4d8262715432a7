import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { classifyStock, dateAfter, stockValue, categoryTone } from '../stock/classify.js';
import { coefDanger, coefText } from '../feed/coef.js';
import { POND_NO_PATTERN, pondRules, pondStatusTone } from '../pond/rules.js';
import { forgetApiBase } from '../../api/client.js';
import { saveBatch } from '../../api/batches.js';
import { saveFeed } from '../../api/feeds.js';

describe('stock classification', () => {
  const now = new Date(2031, 0, 31); // local 2031-01-31; +30 days is 2031-03-02
  it.each([
    [{ stock_qty: 5, safety_stock: 5, expire_date: '' }, '库存不足', 'red'],
    [{ stock_qty: 0, safety_stock: 0, expire_date: '2040-01-01' }, '库存不足', 'red'],
    [{ stock_qty: 6, safety_stock: 5, expire_date: '2031-03-02' }, '临期', 'orange'],
    [{ stock_qty: 6, safety_stock: 5, expire_date: '2020-01-01' }, '临期', 'orange'],
    [{ stock_qty: 6, safety_stock: 5, expire_date: '2031-03-03' }, '正常', 'green'],
    [{ stock_qty: 6, safety_stock: 5, expire_date: '' }, '正常', 'green'],
  ])('%j is %s', (item, text, tone) => {
    expect(classifyStock(item, now)).toEqual({ text, tone });
  });
  it('counts days on the local calendar across month ends', () => {
    expect(dateAfter(30, now)).toBe('2031-03-02');
    expect(dateAfter(30, new Date(2032, 1, 15))).toBe('2032-03-16');
  });
  it('values stock at two decimals and colours categories', () => {
    expect(stockValue({ stock_qty: 3, avg_price: 0.1 })).toBe(0.3);
    expect(stockValue({ stock_qty: null, avg_price: 2 })).toBe(0);
    expect(['饵料', '渔药', '耗材', '其他', '?'].map(categoryTone)).toEqual([
      'blue',
      'orange',
      'green',
      'gray',
      'gray',
    ]);
  });
});

describe('feed coefficient display', () => {
  it.each([
    [1.81, '1.81'],
    [1.8, '1.8'],
    [0, '—'],
    [-1, '—'],
    [null, '—'],
  ])('%j shows %s', (v, text) => {
    expect(coefText(v)).toBe(text);
  });
  it.each([
    [{ feed_coef: 1.5, status: '饵料系数偏高' }, true], // above a lowered alert value
    [{ feed_coef: 2.5, status: '正常' }, false], // below a raised one
    [{ feed_coef: 2.5 }, false],
    [null, false],
  ])('%j is marked by the server status: %s', (row, danger) => {
    expect(coefDanger(row)).toBe(danger);
  });
});

describe('pond form rules', () => {
  it.each([
    ['T01', true],
    ['A-1', true],
    ['T 01', false],
    ['T_01', false],
    ['一号', false],
    ['A'.repeat(20), true],
    ['A'.repeat(21), false],
  ])('code %s accepted: %s', (code, ok) => {
    expect(POND_NO_PATTERN.test(code)).toBe(ok);
  });
  it('refuses a lower pH limit that is not below the upper one', () => {
    const form = { ph_min: 7, ph_max: 7 };
    const rule = pondRules(form).ph_min[0];
    const seen = [];
    rule.validator(null, form.ph_min, (e) => seen.push(e?.message ?? 'ok'));
    form.ph_max = 7.1;
    rule.validator(null, form.ph_min, (e) => seen.push(e?.message ?? 'ok'));
    expect(seen).toEqual(['pH 下限必须小于上限', 'ok']);
  });
  it('tones the pond states', () => {
    expect(['养殖中', '空塘', '待清塘', '病害观察', '停用'].map(pondStatusTone)).toEqual([
      'green',
      'gray',
      'orange',
      'red',
      'blue',
    ]);
  });
});

describe('request bodies', () => {
  let fetchMock;
  beforeEach(() => {
    forgetApiBase();
    fetchMock = vi.fn(() =>
      Promise.resolve(new Response(JSON.stringify({ code: 0, message: 'ok', data: { ok: true } }))),
    );
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('an edited batch never sends its pond or stocking date', async () => {
    await saveBatch({
      id: 7,
      pond_id: 3,
      stock_date: '2031-01-01',
      species: '草鱼',
      qty: 10,
      size: '',
      unit_price: 1,
      supplier: '',
      expect_date: '',
      remark: '',
    });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/api/batches/7');
    expect(init.method).toBe('PUT');
    expect(Object.keys(JSON.parse(init.body)).sort()).toEqual([
      'expect_date',
      'qty',
      'remark',
      'size',
      'species',
      'supplier',
      'unit_price',
    ]);
  });
  it('a feeding without a batch sends batch_id 0', async () => {
    await saveFeed({ log_date: '2031-01-01', pond_id: 2, batch_id: '', feed_name: '料', qty: 1 });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/api/feeds');
    expect(JSON.parse(init.body).batch_id).toBe(0);
    await saveFeed({
      id: 5,
      log_date: '2031-01-01',
      pond_id: 2,
      batch_id: 9,
      feed_name: '料',
      qty: 1,
    });
    expect(fetchMock.mock.calls[1][0]).toBe('/api/feeds/5');
    expect(JSON.parse(fetchMock.mock.calls[1][1].body).batch_id).toBe(9);
  });
});

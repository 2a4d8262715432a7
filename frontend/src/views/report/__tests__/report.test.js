import { describe, expect, it } from 'vitest';
import {
  RANGED_REPORTS,
  REPORT_TYPES,
  columnKind,
  exportData,
  formatCell,
  summaryParts,
} from '../report.js';

const col = (key, label = key) => ({ key, label });

describe('report page', () => {
  it.each([
    [2.5, col('est_weight'), '2.5'],
    [1.236, col('feed_coef'), '1.24'],
    [12345.678, col('feed_total'), '12,345.68'],
    [8000, col('amount', '销售额(元)'), '8,000.00'],
    [-1052.4, col('profit', '利润(元)'), '-1,052.40'],
    [0.1 + 0.2, col('unpaid'), '0.30'],
    [12000, col('qty', '放苗数'), '12,000'],
    [22.5, col('days', '出勤天数'), '22.5'],
    [99.5, col('extra', '其他费用(元)'), '99.50'],
    [null, col('amount'), '—'],
    [undefined, col('qty'), '—'],
    ['', col('month'), '—'],
    ['草鱼', col('species'), '草鱼'],
    ['2026-03', col('month'), '2026-03'],
    [0, col('qty'), '0'],
  ])('%j in %j shows %j', (value, column, text) => {
    expect(formatCell(value, column)).toBe(text);
  });

  it('knows money by key, and by 元 in an unknown label', () => {
    expect(columnKind(col('unit_cost', '斤成本(元)'))).toBe('money');
    expect(columnKind(col('total', '实发合计(元)'))).toBe('money');
    expect(columnKind(col('new_fee', '新费用(元)'))).toBe('money');
    expect(columnKind(col('pond_name', '塘口'))).toBe('plain');
  });

  it('offers the nine reports in order, six of them over a date range', () => {
    expect(REPORT_TYPES.map((t) => t.value)).toEqual([
      'pond',
      'feed',
      'water',
      'disease',
      'stock',
      'sales',
      'cost',
      'labor',
      'stocktake',
    ]);
    expect(REPORT_TYPES.filter((t) => RANGED_REPORTS.has(t.value)).map((t) => t.value)).toEqual([
      'feed',
      'water',
      'disease',
      'sales',
      'labor',
      'stocktake',
    ]);
  });

  it('summary parts name the range only where it applies', () => {
    const answer = {
      title: '销售汇总报表',
      columns: [
        { key: 'month', label: '月份' },
        { key: 'amount', label: '销售额(元)' },
        { key: 'orders', label: '单数' },
      ],
      rows: [{ month: '2026-03', amount: 5759.5, orders: 3 }, { month: '2026-02' }],
      summary: { count: 2, amount: 5759.5 },
      date_from: '2026-01-01',
      date_to: '2026-03-17',
    };
    expect(summaryParts(answer, 'sales')).toEqual({
      count: 2,
      amount: 5759.5,
      total: null,
      range: '2026-01-01 ~ 2026-03-17',
    });
    expect(summaryParts(answer, 'labor').range).toBe('2026-01 ~ 2026-03');
    expect(summaryParts(answer, 'stock').range).toBe('');
    expect(summaryParts(answer, 'cost').range).toBe('');
    expect(summaryParts({ rows: [{}, {}] }).count).toBe(2);

    expect(exportData(answer)).toEqual({
      fileName: '销售汇总报表',
      headers: ['月份', '销售额(元)', '单数'],
      rows: [
        ['2026-03', 5759.5, 3],
        ['2026-02', '', ''],
      ],
      decimals: [null, 2, 0],
    });
    expect(exportData({}).fileName).toBe('统计报表');
  });
});

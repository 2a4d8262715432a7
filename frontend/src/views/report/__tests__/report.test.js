import { describe, expect, it } from 'vitest';
import { REPORT_TYPES, exportData, formatCell, summaryParts } from '../report.js';

describe('report page', () => {
  it.each([
    [2.5, '2.5'],
    [1.236, '1.24'],
    [3, '3'],
    [8000, '8000'],
    [null, '—'],
    [undefined, '—'],
    ['', '—'],
    ['草鱼', '草鱼'],
    [0, '0'],
    [-1052.4, '-1052.4'],
  ])('cell %j shows %j', (value, text) => {
    expect(formatCell(value)).toBe(text);
  });

  it('offers the eight reports in order', () => {
    expect(REPORT_TYPES.map((t) => t.value)).toEqual([
      'pond',
      'feed',
      'water',
      'disease',
      'stock',
      'sales',
      'cost',
      'labor',
    ]);
  });

  it('summary parts and export follow the answer', () => {
    const answer = {
      title: '销售汇总报表',
      columns: [
        { key: 'month', label: '月份' },
        { key: 'amount', label: '销售额(元)' },
      ],
      rows: [{ month: '2026-03', amount: 5759 }, { month: '2026-02' }],
      summary: { count: 2, amount: 5759 },
      date_from: '2026-01-01',
      date_to: '',
    };
    expect(summaryParts(answer)).toEqual({
      count: 2,
      amount: 5759,
      total: null,
      range: '2026-01-01 ~ ',
    });
    expect(summaryParts({ rows: [{}, {}] }).count).toBe(2);
    expect(exportData(answer)).toEqual({
      fileName: '销售汇总报表',
      headers: ['月份', '销售额(元)'],
      rows: [
        ['2026-03', 5759],
        ['2026-02', ''],
      ],
    });
    expect(exportData({}).fileName).toBe('统计报表');
  });
});

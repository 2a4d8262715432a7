import { describe, expect, it } from 'vitest';
import { dataRows, guessKind, mapHeaders, missingColumns, sheetModel } from '../importing.js';

const kinds = [
  {
    key: 'pond',
    label: '塘口',
    columns: [
      { key: 'pond_no', label: '塘口编号', aliases: [], required: true },
      { key: 'name', label: '塘口名称', aliases: [], required: true },
      { key: 'depth', label: '水深(m)', aliases: ['平均水深(m)', '水深'], required: false },
    ],
  },
  {
    key: 'feed',
    label: '投喂记录',
    columns: [
      { key: 'log_date', label: '投喂日期', aliases: [], required: true },
      { key: 'pond', label: '塘口', aliases: ['塘口编号', '塘口名称'], required: true },
      { key: 'qty', label: '投喂量(kg)', aliases: ['投喂量'], required: true },
    ],
  },
];

describe('columns mapped by header', () => {
  it.each([
    [
      'labels and aliases, blanks and full-width brackets',
      ['塘口编号', ' 塘口名称 ', '平均水深（m）'],
      ['pond_no', 'name', 'depth'],
    ],
    ['a required mark and unknown headers', ['塘口编号*', '品种', ''], ['pond_no', '', '']],
    [
      'a field named twice fills the first column only',
      ['水深', '水深(m)', '塘口名称'],
      ['depth', '', 'name'],
    ],
  ])('%s', (_, header, keys) => {
    expect(mapHeaders(header, kinds[0])).toEqual(keys);
  });
});

describe('the kind a sheet holds', () => {
  it.each([
    ['by the sheet name', '投喂记录', ['日期'], 'feed'],
    ['a template sheet renamed with a suffix', '塘口2024', [], 'pond'],
    [
      'by the headers when the name says nothing',
      'Sheet1',
      ['投喂日期', '塘口编号', '投喂量'],
      'feed',
    ],
    ['not without every required column', 'Sheet1', ['投喂日期', '塘口编号'], ''],
    ['an explanation sheet', '填写说明', ['列名', '是否必填'], ''],
  ])('%s', (_, name, header, kind) => {
    expect(guessKind(name, header, kinds)).toBe(kind);
  });

  it('names the required columns left unmapped', () => {
    expect(missingColumns(['log_date', '', ''], kinds[1])).toEqual(['塘口', '投喂量(kg)']);
  });
});

describe('the rows sent', () => {
  it('keep their line in the sheet, skip blank rows and have the sheet width', () => {
    const rows = [['h1', 'h2', 'h3'], ['a'], [], ['', ' '], ['b', 'c', 'd', 'e'], [1, null]];
    expect(dataRows(rows, 3)).toEqual([
      { line: 2, cells: ['a', '', ''] },
      { line: 5, cells: ['b', 'c', 'd'] },
      { line: 6, cells: ['1', '', ''] },
    ]);
  });

  it('a sheet model maps its widest row', () => {
    const m = sheetModel(
      {
        name: '塘口',
        rows: [
          ['塘口编号', '塘口名称'],
          ['P1', '甲', '多余'],
        ],
      },
      kinds,
    );
    expect(m).toMatchObject({
      kind: 'pond',
      header: ['塘口编号', '塘口名称', ''],
      columns: ['pond_no', 'name', ''],
      rows: [{ line: 2, cells: ['P1', '甲', '多余'] }],
    });
  });
});

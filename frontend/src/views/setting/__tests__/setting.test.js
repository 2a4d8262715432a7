import { describe, expect, it } from 'vitest';
import {
  farmForm,
  gainRows,
  gainText,
  groupActions,
  parsePondIds,
  pondNamesOf,
  sizeMB,
} from '../setting.js';
import { configBody } from '../../../api/setting.js';
import { actionTone, LOG_MODULES } from '../../log/log.js';

describe('pond scope of an account', () => {
  const ponds = [
    { value: 1, label: 'P-01 一号塘', name: '一号塘' },
    { value: 3, label: 'P-03 三号塘', name: '三号塘' },
  ];
  it.each([
    ['[1,3]', [1, 3]],
    [[3], [3]],
    ['', []],
    ['not json', []],
    ['{"a":1}', []],
    [null, []],
    ['[1,"2",1.5]', [1]],
  ])('reads %j', (value, ids) => {
    expect(parsePondIds(value)).toEqual(ids);
  });
  it('names known ponds joined by 、 and skips unknown ones', () => {
    expect(pondNamesOf('[3,9,1]', ponds)).toBe('三号塘、一号塘');
    expect(pondNamesOf('[]', ponds)).toBe('');
  });
});

describe('action groups of the role editor', () => {
  it('groups by prefix in first-seen order with labels and short texts', () => {
    const groups = groupActions([
      { key: 'pond:add', name: '塘口-新增' },
      { key: 'batch:add', name: '批次-新增' },
      { key: 'pond:export', name: '塘口-导出' },
      { key: 'weird', name: '无横线' },
      { key: 'zzz:x', name: 'a-b-c' },
      { key: 'pond:add', name: '塘口-新增(重复)' },
    ]);
    expect(groups.map((g) => [g.prefix, g.label])).toEqual([
      ['pond', '塘口'],
      ['batch', '养殖批次'],
      ['weird', 'weird'],
      ['zzz', 'zzz'],
    ]);
    expect(groups[0].items.map((i) => i.text)).toEqual(['新增', '导出', '新增(重复)']);
    expect(groups[2].items[0].text).toBe('无横线');
    expect(groups[3].items[0].text).toBe('b-c');
  });
  it('tolerates a missing catalogue', () => {
    expect(groupActions(undefined)).toEqual([]);
  });
});

describe('small formatters', () => {
  it.each([
    [0, '0.00'],
    [1048576, '1.00'],
    [372736, '0.36'],
    ['x', '0.00'],
  ])('sizeMB(%j)', (bytes, text) => expect(sizeMB(bytes)).toBe(text));
  it('sends every parameter as text', () => {
    expect(configBody({ a: '1', b: 2, c: null })).toEqual({ a: '1', b: '2', c: '' });
  });
  it('fills the farm form with a numeric area', () => {
    expect(farmForm(null).area).toBe(0);
    expect(farmForm({ name: '场', area: '12.5' })).toMatchObject({
      name: '场',
      area: 12.5,
      phone: '',
    });
    expect(farmForm({ area: '' }).area).toBe(0);
  });
});

describe('operation log lists', () => {
  it.each([
    ['删除', 'red'],
    ['新增', 'green'],
    ['修改', 'blue'],
    ['恢复', 'blue'],
    ['登录', 'gray'],
    ['导出', 'gray'],
  ])('%s is %s', (action, tone) => expect(actionTone(action)).toBe(tone));
  it('offers the sign-in and export modules by the names the server writes', () => {
    expect(LOG_MODULES).toContain('用户登录');
    expect(LOG_MODULES).toContain('数据导出');
    expect(LOG_MODULES).not.toContain('登录');
  });
});

describe('daily gain per species', () => {
  it('offers every species, keeps the stored ones and saves only positive gains', () => {
    const rows = gainRows('{"草鱼":3.5,"鲶鱼":"2","鲫鱼":-1}', ['草鱼', '鲫鱼', '加州鲈']);
    expect(rows).toEqual([
      { species: '草鱼', gain: 3.5 },
      { species: '鲫鱼', gain: null },
      { species: '加州鲈', gain: null },
      { species: '鲶鱼', gain: 2 },
    ]);
    rows[2].gain = 1.25;
    rows[3].gain = 0;
    expect(JSON.parse(gainText(rows))).toEqual({ 草鱼: 3.5, 加州鲈: 1.25 });
    expect(gainText([{ species: '草鱼', gain: null }])).toBe('');
    expect(gainRows('not json', ['草鱼'])).toEqual([{ species: '草鱼', gain: null }]);
    expect(gainRows('[1,2]', [])).toEqual([]);
  });
});

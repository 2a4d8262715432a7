import { describe, expect, it } from 'vitest';
import {
  emptyDashboard,
  groupTodos,
  todoMenuKey,
  visibleTodos,
  mergeDashboard,
  percentWidth,
  quickLinks,
  scaledBars,
  statCards,
  todoTone,
} from '../dashboard.js';

describe('dashboard figures', () => {
  it('lays the answer over an all-zero snapshot, top-level keys whole', () => {
    const d = mergeDashboard({ ponds: { total: 3 }, todos: null, extra: 1 });
    expect(d.ponds).toEqual({ total: 3 });
    expect(d.todos).toEqual([]);
    expect(d.batch).toEqual(emptyDashboard().batch);
    expect(mergeDashboard(null)).toEqual(emptyDashboard());
  });

  it('eight cards, the last one depending on finance', () => {
    const d = mergeDashboard({
      ponds: { total: 2, farming: 2, empty: 0, area: 15 },
      batch: { count: 2, stock_weight: 1300.25, avg_survival: 87.5 },
      water: { warnings: 0 },
      alerts: { low_stock: 2, withdraw_ponds: 1, device_due: 1, sku: 3 },
      finance: { month_amount: 5759, month_net: 300.5, month_paid: 1000 },
    });
    const withMoney = statCards(d, true);
    expect(withMoney).toHaveLength(8);
    expect(withMoney[0].hint).toBe('在养 2 个 · 空塘 0 个');
    expect(withMoney[2].value).toBe('1,300.3');
    expect(withMoney[4].tone).toBe('green');
    expect(withMoney[5].tone).toBe('red');
    expect(withMoney[7]).toMatchObject({
      label: '本月销售额',
      value: '5,759.00',
      hint: '销量 300.5 kg · 回款 1,000.00 元',
    });
    const without = statCards(d, false);
    expect(without[7]).toMatchObject({ label: '平均成活率', value: '87.5', unit: '%' });
  });

  it('bars scale against the largest value and never drop below 2 %', () => {
    expect(scaledBars([0])).toEqual([2]);
    expect(scaledBars([800, 500, 0])).toEqual([100, 62.5, 2]);
    expect(scaledBars([0.5])).toEqual([50]);
    expect(percentWidth(130)).toBe(100);
    expect(percentWidth('x')).toBe(0);
  });

  it('quick links follow the menus, at most eight', () => {
    const worker = new Set(['dashboard', 'pond', 'feed', 'water', 'disease', 'about']);
    expect(quickLinks((k) => worker.has(k)).map((l) => l.path)).toEqual([
      '/pond',
      '/feed',
      '/water',
      '/disease',
    ]);
    expect(quickLinks(() => true)).toHaveLength(8);
    expect(todoTone('high')).toEqual({ square: 'red', tag: 'danger' });
    expect(todoTone('low').square).toBe('blue');
  });
});

describe('to-dos', () => {
  const todo = (type, level, page, title = type) => ({ type, level, title, desc: '', page });
  const todos = [
    todo('水质异常', 'high', '/water', '1号塘'),
    todo('饵料系数', 'medium', '/feed', '2号塘'),
    todo('库存不足', 'high', '/stock', '饲料A'),
    todo('水质异常', 'high', '/water', '3号塘'),
    todo('休药期', 'high', '/harvest', '4号塘'),
    todo('回款逾期', 'medium', '/harvest', '客户甲'),
    todo('设备保养', 'low', '', '增氧机'),
    todo('库存不足', 'medium', '/stock?warning=1', '饲料B'),
  ];

  it('keeps the to-dos whose page is one of the menus, and those without a page', () => {
    const worker = new Set(['dashboard', 'feed', 'water']);
    expect(visibleTodos(todos, (k) => worker.has(k)).map((t) => t.title)).toEqual([
      '1号塘',
      '2号塘',
      '3号塘',
      '增氧机',
    ]);
    expect(visibleTodos(todos, () => true)).toHaveLength(8);
    expect(visibleTodos(null, () => true)).toEqual([]);
    expect(visibleTodos([null, 3], () => true)).toEqual([]);
    expect(['/water', '/stock?warning=1', 'harvest/1', '', undefined].map(todoMenuKey)).toEqual([
      'water',
      'stock',
      'harvest',
      '',
      '',
    ]);
  });

  it('groups by kind in the order kinds first come, each at its most urgent', () => {
    const groups = groupTodos(todos);
    expect(groups.map((g) => [g.type, g.level, g.items.map((t) => t.title)])).toEqual([
      ['水质异常', 'high', ['1号塘', '3号塘']],
      ['饵料系数', 'medium', ['2号塘']],
      ['库存不足', 'high', ['饲料A', '饲料B']],
      ['休药期', 'high', ['4号塘']],
      ['回款逾期', 'medium', ['客户甲']],
      ['设备保养', 'low', ['增氧机']],
    ]);
    const rising = groupTodos([
      todo('库存不足', 'medium', '/stock'),
      todo('库存不足', 'high', '/stock'),
    ]);
    expect(rising[0].level).toBe('high');
  });
});

// The dashboard's figures as pure functions of the server's snapshot.

import { formatMoney, formatNumber } from '../../utils/format.js';

// The snapshot with every figure 0 and every list empty. The page starts
// from it and lays each answer over it, so a missing part shows as zero.
export function emptyDashboard() {
  return {
    ponds: { total: 0, farming: 0, empty: 0, area: 0 },
    batch: { count: 0, stock_weight: 0, avg_survival: 0 },
    feed: { today_qty: 0, fed_ponds: 0, total_ponds: 0 },
    water: { warnings: 0 },
    alerts: { low_stock: 0, withdraw_ponds: 0, device_due: 0, sku: 0 },
    finance: { month_net: 0, month_amount: 0, month_paid: 0, cost: 0, cost_structure: [] },
    ponds_stock: [],
    trend: [],
    todos: [],
    activities: [],
    updated_at: '',
  };
}

// The answer over the empty snapshot; top-level keys are replaced whole.
export function mergeDashboard(answer) {
  const base = emptyDashboard();
  if (!answer || typeof answer !== 'object') return base;
  for (const key of Object.keys(base)) {
    if (answer[key] !== undefined && answer[key] !== null) base[key] = answer[key];
  }
  return base;
}

const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);

// The eight stat cards. With finance shown the last is this month's sales,
// otherwise the average survival rate takes its place.
export function statCards(d, showFinance) {
  const { ponds, batch, feed, water, alerts, finance } = d;
  const cards = [
    {
      label: '塘口总数',
      value: formatNumber(ponds.total, 0),
      unit: '个',
      hint: `在养 ${num(ponds.farming)} 个 · 空塘 ${num(ponds.empty)} 个`,
      icon: 'Location',
      tone: 'blue',
    },
    {
      label: '在养批次',
      value: formatNumber(batch.count, 0),
      unit: '批',
      hint: `平均成活率 ${num(batch.avg_survival)}%`,
      icon: 'Files',
      tone: 'cyan',
    },
    {
      label: '存塘总量',
      value: formatNumber(batch.stock_weight, 1),
      unit: 'kg',
      hint: `养殖水面 ${num(ponds.area)} 亩`,
      icon: 'Box',
      tone: 'green',
    },
    {
      label: '今日投喂',
      value: formatNumber(feed.today_qty, 1),
      unit: 'kg',
      hint: `已投喂 ${num(feed.fed_ponds)}/${num(feed.total_ponds)} 个塘口`,
      icon: 'Food',
      tone: 'orange',
    },
    {
      label: '水质预警',
      value: formatNumber(water.warnings, 0),
      unit: '条',
      hint: '今日检测异常记录 · 点击查看趋势',
      icon: 'Warning',
      link: '/water?tab=trend',
      tone: num(water.warnings) > 0 ? 'red' : 'green',
    },
    {
      label: '库存预警',
      value: formatNumber(alerts.low_stock, 0),
      unit: '项',
      hint: `休药期塘口 ${num(alerts.withdraw_ponds)} 个`,
      icon: 'Bell',
      tone: num(alerts.low_stock) > 0 ? 'red' : 'blue',
    },
    {
      label: '设备待保养',
      value: formatNumber(alerts.device_due, 0),
      unit: '台',
      hint: '未来 7 天内到期',
      icon: 'SetUp',
      tone: 'purple',
    },
  ];
  if (showFinance) {
    cards.push({
      label: '本月销售额',
      value: formatMoney(finance.month_amount),
      unit: '元',
      money: true,
      hint: `销量 ${formatNumber(finance.month_net, 1)} kg · 回款 ${formatMoney(finance.month_paid)} 元`,
      icon: 'Money',
      tone: 'green',
    });
  } else {
    cards.push({
      label: '平均成活率',
      value: String(num(batch.avg_survival)),
      unit: '%',
      hint: '在养批次平均成活率',
      icon: 'TrendCharts',
      tone: 'green',
    });
  }
  return cards;
}

// Bar widths as percentages of the largest value (taken as at least 1),
// never below 2 % so an empty pond still shows a sliver.
export function scaledBars(values) {
  const max = Math.max(1, ...values.map(num));
  return values.map((v) => Math.max(2, (num(v) / max) * 100));
}

// A percentage as a bar width, kept within 0..100.
export function percentWidth(p) {
  return Math.min(100, Math.max(0, num(p)));
}

const QUICK_LINKS = [
  { label: '塘口管理', path: '/pond', icon: 'Location', menu: 'pond' },
  { label: '养殖批次', path: '/batch', icon: 'Files', menu: 'batch' },
  { label: '投喂登记', path: '/feed', icon: 'Food', menu: 'feed' },
  { label: '水质检测', path: '/water', icon: 'DataLine', menu: 'water' },
  { label: '病害用药', path: '/disease', icon: 'FirstAidKit', menu: 'disease' },
  { label: '库存管理', path: '/stock', icon: 'Box', menu: 'stock' },
  { label: '捕捞销售', path: '/harvest', icon: 'Money', menu: 'harvest' },
  { label: '成本统计', path: '/cost', icon: 'TrendCharts', menu: 'cost' },
  { label: '统计报表', path: '/report', icon: 'DataAnalysis', menu: 'report' },
];

// The first eight quick links whose menu `allowed(key)` grants.
export function quickLinks(allowed) {
  return QUICK_LINKS.filter((l) => allowed(l.menu)).slice(0, 8);
}

// Colours of a to-do row: the icon square and the tag.
export function todoTone(level) {
  if (level === 'high') return { square: 'red', tag: 'danger' };
  if (level === 'medium') return { square: 'orange', tag: 'warning' };
  return { square: 'blue', tag: 'warning' };
}

// Rows the to-do card shows; the rest are in the "查看全部" drawer.
export const TODO_LIMIT = 6;

// The menu key of a to-do's page ("/water" and "/water?x=1" give "water");
// "" when it names no page.
export function todoMenuKey(page) {
  if (typeof page !== 'string') return '';
  return page.replace(/^\/+/, '').split(/[/?#]/)[0];
}

// The to-dos this user can act on: a to-do that links to a page outside
// the user's menus (`allowed(key)` false) is left out; one without a page
// stays, shown without a link.
export function visibleTodos(todos, allowed) {
  if (!Array.isArray(todos)) return [];
  return todos.filter((t) => {
    if (!t || typeof t !== 'object') return false;
    const key = todoMenuKey(t.page);
    return key === '' || allowed(key);
  });
}

const LEVEL_RANK = { high: 0, medium: 1 };
const rank = (level) => LEVEL_RANK[level] ?? 2;

// The to-dos by kind (`type`), kinds in the order they first appear and the
// items of a kind in the order they came: [{type, level, items}], `level`
// being the most urgent of the kind's items.
export function groupTodos(todos) {
  const groups = new Map();
  for (const t of todos) {
    const type = t.type || '其他';
    let g = groups.get(type);
    if (!g) {
      g = { type, level: t.level, items: [] };
      groups.set(type, g);
    }
    if (rank(t.level) < rank(g.level)) g.level = t.level;
    g.items.push(t);
  }
  return [...groups.values()];
}

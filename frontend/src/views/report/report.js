// The report page's choices and cell formats.

import { formatMoney, formatNumber } from '../../utils/format.js';

export const REPORT_TYPES = [
  { value: 'pond', label: '塘口存塘报表' },
  { value: 'feed', label: '饵料系数报表' },
  { value: 'water', label: '水质分析报表' },
  { value: 'disease', label: '病害统计报表' },
  { value: 'stock', label: '库存台账报表' },
  { value: 'sales', label: '销售汇总报表' },
  { value: 'cost', label: '养殖成本报表' },
  { value: 'labor', label: '人工成本报表' },
  { value: 'stocktake', label: '盘点差异报表' },
];

// The reports whose rows depend on the date range; the others (pond,
// stock, cost) show what is on record now.
export const RANGED_REPORTS = new Set(['feed', 'water', 'disease', 'sales', 'labor', 'stocktake']);

// How a column's numbers show: money with two decimals, counts whole, other
// figures with up to `decimals` decimals; all with thousands separators.
const COLUMN_FORMATS = {
  money: [
    'feed_amount',
    'avg_price',
    'amount',
    'paid',
    'unpaid',
    'seed_cost',
    'feed_cost',
    'drug_cost',
    'labor_cost',
    'utility_cost',
    'total_cost',
    'unit_cost',
    'revenue',
    'profit',
    'base',
    'bonus',
    'deduct',
    'total',
    'value',
  ],
  count: ['qty', 'cnt', 'warnings', 'deaths', 'orders', 'book_qty', 'qty_variance'],
  one: ['days'],
};
const KIND_OF = new Map(
  Object.entries(COLUMN_FORMATS).flatMap(([kind, keys]) => keys.map((k) => [k, kind])),
);

// The kind of a report column: by its key, else "money" for a label in
// 元, else "plain" (figures with two decimals, or text).
export function columnKind(column) {
  const kind = KIND_OF.get(column?.key);
  if (kind) return kind;
  return /元/.test(column?.label ?? '') ? 'money' : 'plain';
}

// Decimals a column's numbers keep, as shown and exported.
export function columnDecimals(column) {
  const kind = columnKind(column);
  if (kind === 'count') return 0;
  if (kind === 'one') return 1;
  return 2;
}

// A table cell: "—" for a missing or empty value; numbers in the column's
// format; texts as they are.
export function formatCell(value, column) {
  if (value === undefined || value === null || value === '') return '—';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return '—';
    if (columnKind(column) === 'money') return formatMoney(value);
    return formatNumber(value, columnDecimals(column));
  }
  return String(value);
}

export const isNumberCell = (value) => typeof value === 'number';

// The summary line's parts for an answer of report `type`; `range` is ""
// for a report the dates do not apply to, months for the labour report.
export function summaryParts(answer, type) {
  const summary = answer?.summary || {};
  const rows = Array.isArray(answer?.rows) ? answer.rows : [];
  let from = answer?.date_from ?? '';
  let to = answer?.date_to ?? '';
  if (type === 'labor') {
    from = from.slice(0, 7);
    to = to.slice(0, 7);
  }
  return {
    count: summary.count ?? rows.length,
    amount: 'amount' in summary ? summary.amount : null,
    total: 'total' in summary ? summary.total : null,
    range: type && !RANGED_REPORTS.has(type) ? '' : `${from} ~ ${to}`,
  };
}

// Export pieces: headers are the column labels, each row gives its values by
// column key (missing values empty), each column its decimals; the file is
// named after the report.
export function exportData(answer) {
  const columns = Array.isArray(answer?.columns) ? answer.columns : [];
  const rows = Array.isArray(answer?.rows) ? answer.rows : [];
  return {
    fileName: answer?.title || '统计报表',
    headers: columns.map((c) => c.label),
    rows: rows.map((r) => columns.map((c) => r?.[c.key] ?? '')),
    decimals: columns.map((c) =>
      rows.some((r) => typeof r?.[c.key] === 'number') ? columnDecimals(c) : null,
    ),
  };
}

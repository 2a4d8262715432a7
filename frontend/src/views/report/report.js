// The report page's choices and cell formats.

import { round2 } from '../../utils/round.js';

export const REPORT_TYPES = [
  { value: 'pond', label: '塘口存塘报表' },
  { value: 'feed', label: '饵料系数报表' },
  { value: 'water', label: '水质分析报表' },
  { value: 'disease', label: '病害统计报表' },
  { value: 'stock', label: '库存台账报表' },
  { value: 'sales', label: '销售汇总报表' },
  { value: 'cost', label: '养殖成本报表' },
  { value: 'labor', label: '人工成本报表' },
];

// A table cell: "—" for a missing or empty value, whole numbers unchanged,
// other numbers at most two decimals without trailing zeros, texts as they are.
export function formatCell(value) {
  if (value === undefined || value === null || value === '') return '—';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return '—';
    return Number.isInteger(value) ? String(value) : String(round2(value));
  }
  return String(value);
}

export const isNumberCell = (value) => typeof value === 'number';

// The summary line's parts for an answer.
export function summaryParts(answer) {
  const summary = answer?.summary || {};
  const rows = Array.isArray(answer?.rows) ? answer.rows : [];
  return {
    count: summary.count ?? rows.length,
    amount: 'amount' in summary ? summary.amount : null,
    total: 'total' in summary ? summary.total : null,
    range: `${answer?.date_from ?? ''} ~ ${answer?.date_to ?? ''}`,
  };
}

// Export pieces: headers are the column labels, each row gives its values by
// column key (missing values empty); the file is named after the report.
export function exportData(answer) {
  const columns = Array.isArray(answer?.columns) ? answer.columns : [];
  const rows = Array.isArray(answer?.rows) ? answer.rows : [];
  return {
    fileName: answer?.title || '统计报表',
    headers: columns.map((c) => c.label),
    rows: rows.map((r) => columns.map((c) => r?.[c.key] ?? '')),
  };
}

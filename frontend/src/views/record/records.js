// The three batch records as tables: their columns, the head every printed
// page repeats, and the rows each record exports. Pure, so they are tested
// without a page.

import { formatMoney, formatNumber } from '../../utils/format.js';

const text = (v) => (v === null || v === undefined ? '' : String(v));
const num = (v, n = 2) => (v === null || v === undefined || v === '' ? '' : formatNumber(v, n));
// Plain decimals for a spreadsheet (no grouping).
const plain = (v) => (v === null || v === undefined || v === '' ? '' : String(v));

export const RECORD_TABS = [
  { name: 'production', label: '生产记录', title: '水产养殖生产记录' },
  { name: 'medication', label: '用药记录', title: '水产养殖用药记录' },
  { name: 'sales', label: '销售记录', title: '水产品销售记录' },
];

// "2025-01-10 至 2025-06-20"; a batch still farmed runs "至今".
export function periodText(header) {
  if (!header) return '';
  return `${text(header.period_from)} 至 ${header.period_to ? header.period_to : '今'}`;
}

// The identity line at the top of every printed page.
export function captionText(header) {
  if (!header) return '';
  const pond = [header.pond_no, header.pond_name].filter(Boolean).join(' ');
  return [
    header.farm_name,
    `塘口 ${pond}`,
    `批次 ${text(header.batch_no)} ${text(header.species)}`.trim(),
    `养殖期间 ${periodText(header)}`,
  ]
    .filter(Boolean)
    .join(' · ');
}

// The head's fields as [label, value] pairs.
export function headerFields(header) {
  if (!header) return [];
  const pond = [header.pond_no, header.pond_name].filter(Boolean).join(' ');
  return [
    ['养殖场', text(header.farm_name)],
    ['塘口', `${pond}${header.pond_area ? `（${formatNumber(header.pond_area)} 亩）` : ''}`],
    ['批次', `${text(header.batch_no)} ${text(header.species)}（${text(header.status)}）`],
    ['养殖期间', periodText(header)],
    ['档案保存至', header.retained_until || '最后一次销售后两年'],
  ];
}

export const STOCKING_COLUMNS = [
  { label: '放苗日期', nowrap: true, value: (r) => text(r.stock_date) },
  { label: '品种', value: (r) => text(r.species) },
  { label: '数量(尾)', value: (r) => num(r.qty, 0), align: 'right' },
  { label: '规格', value: (r) => text(r.size) },
  { label: '苗种来源', value: (r) => text(r.supplier) },
  { label: '联系人', value: (r) => text(r.supplier_contact) },
  { label: '联系电话', value: (r) => text(r.supplier_phone) },
  { label: '苗种成本(元)', value: (r) => formatMoney(r.seed_cost), align: 'right' },
];

export const SAMPLE_COLUMNS = [
  { label: '抽样日期', nowrap: true, value: (r) => text(r.sample_date) },
  { label: '抽样尾数', value: (r) => num(r.sample_qty, 0), align: 'right' },
  { label: '平均体重(g)', value: (r) => num(r.avg_weight, 1), align: 'right' },
  { label: '估算存塘(kg)', value: (r) => num(r.est_weight), align: 'right' },
  { label: '备注', value: (r) => text(r.remark) },
];

export const FEED_SOURCE_COLUMNS = [
  { label: '饲料名称', value: (r) => text(r.feed_name) },
  { label: '供应商', value: (r) => text(r.supplier) || '—' },
  { label: '投喂量(kg)', value: (r) => num(r.qty), align: 'right' },
  { label: '投喂次数', value: (r) => num(r.feedings, 0), align: 'right' },
  { label: '首次投喂', nowrap: true, value: (r) => text(r.first_date) },
  { label: '末次投喂', nowrap: true, value: (r) => text(r.last_date) },
];

export const FEEDING_COLUMNS = [
  { label: '日期', nowrap: true, value: (r) => text(r.log_date) },
  { label: '饲料名称', value: (r) => text(r.feed_name) },
  { label: '饲料来源', value: (r) => text(r.supplier) || '—' },
  { label: '投喂量(kg)', value: (r) => num(r.qty), align: 'right' },
  { label: '次数', value: (r) => num(r.times, 0), align: 'right' },
  { label: '方式', value: (r) => text(r.method) },
  { label: '投喂人', value: (r) => text(r.operator) },
];

export const WATER_COLUMNS = [
  { label: '时间', nowrap: true, value: (r) => text(r.log_time).slice(0, 16) },
  { label: '水温(℃)', value: (r) => num(r.temp, 1), align: 'right' },
  { label: 'pH', value: (r) => num(r.ph), align: 'right' },
  { label: '溶解氧(mg/L)', value: (r) => num(r.do), align: 'right' },
  { label: '氨氮(mg/L)', value: (r) => num(r.nh3, 3), align: 'right' },
  { label: '亚硝酸盐(mg/L)', value: (r) => num(r.no2, 3), align: 'right' },
  { label: '透明度(cm)', value: (r) => num(r.transparency, 0), align: 'right' },
  { label: '结果', value: (r) => text(r.result) },
  { label: '记录人', value: (r) => text(r.operator) },
];

function treatment(r) {
  if (!r.drug_name) return '';
  return `${text(r.start_date)} 起 ${num(r.days, 0)} 天`;
}
// A drug in degree-days ends when the pond's water reached them (the later
// of both ends), as the sale check holds it.
function withdrawal(r) {
  if (!r.drug_name) return '';
  if (r.withdraw_note)
    return `${num(r.withdraw_days, 0)} 天 / ${num(r.withdraw_degree_days, 0)} 度日，${r.withdraw_end ? `至 ${text(r.withdraw_end)}` : '度日未满'}（${r.withdraw_note}）`;
  return `${num(r.withdraw_days, 0)} 天，至 ${text(r.withdraw_until)}`;
}

export const MEDICATION_COLUMNS = [
  { label: '发现时间', nowrap: true, value: (r) => text(r.found_time).slice(0, 16) },
  { label: '病害单号', nowrap: true, value: (r) => text(r.disease_no) },
  { label: '症状', value: (r) => text(r.symptom) },
  { label: '诊断', value: (r) => text(r.diagnosis) },
  {
    label: '死亡(尾)',
    nowrap: true,
    value: (r) => num(r.deaths, 0),
    cell: (r) => plain(r.deaths),
    align: 'right',
  },
  { label: '药品名称', nowrap: true, value: (r) => text(r.drug_name) || '未用药' },
  { label: '用药时间', value: treatment },
  { label: '剂量 / 用法', value: (r) => [r.dose, r.method].filter(Boolean).join(' / ') },
  {
    label: '用量',
    nowrap: true,
    value: (r) => (r.drug_name ? `${num(r.qty)} ${text(r.unit)}`.trim() : ''),
    cell: (r) => (r.drug_name ? `${plain(r.qty)} ${text(r.unit)}`.trim() : ''),
  },
  { label: '休药期', nowrap: true, value: withdrawal },
  { label: '用药人', nowrap: true, value: (r) => text(r.operator) },
];

export const SALES_COLUMNS = [
  { label: '销售日期', nowrap: true, value: (r) => text(r.harvest_date) },
  { label: '销售单号', nowrap: true, value: (r) => text(r.order_no) },
  { label: '购买方', value: (r) => text(r.buyer) },
  { label: '品种', value: (r) => text(r.species) },
  { label: '规格', value: (r) => text(r.spec) },
  { label: '数量(kg)', value: (r) => num(r.net), cell: (r) => plain(r.net), align: 'right' },
  { label: '车牌号', value: (r) => text(r.plate) },
  { label: '合格证编号', nowrap: true, value: (r) => text(r.cert_no) || '—' },
];

const PRODUCTION_LOG_HEADERS = ['日期', '类别', '项目', '数量', '来源', '说明', '记录人'];

// The production record as one dated log for a spreadsheet: stocking,
// growth samples, feedings and water readings in time order.
export function productionLog(records) {
  const p = records?.production || {};
  const rows = [];
  const s = p.stocking;
  if (s) {
    const source = [s.supplier, s.supplier_contact, s.supplier_phone].filter(Boolean).join(' ');
    rows.push([
      text(s.stock_date),
      '放苗',
      `${text(s.species)} ${text(s.size)}`.trim(),
      `${plain(s.qty)} 尾`,
      source,
      `苗种成本 ${plain(s.seed_cost)} 元`,
      '',
    ]);
  }
  for (const r of p.samples || [])
    rows.push([
      text(r.sample_date),
      '生长抽样',
      `抽样 ${plain(r.sample_qty)} 尾`,
      `均重 ${plain(r.avg_weight)} g`,
      '',
      `估算存塘 ${plain(r.est_weight)} kg${r.remark ? `，${r.remark}` : ''}`,
      '',
    ]);
  for (const r of p.feedings || [])
    rows.push([
      text(r.log_date),
      '投喂',
      text(r.feed_name),
      `${plain(r.qty)} kg`,
      text(r.supplier),
      [`${plain(r.times)} 次`, r.method].filter(Boolean).join('，'),
      text(r.operator),
    ]);
  for (const r of p.waters || [])
    rows.push([
      text(r.log_time),
      '水质',
      `水温 ${plain(r.temp)}℃ pH ${plain(r.ph)} 溶解氧 ${plain(r.do)} 氨氮 ${plain(r.nh3)} 亚硝酸盐 ${plain(r.no2)} 透明度 ${plain(r.transparency)}`,
      '',
      '',
      text(r.result),
      text(r.operator),
    ]);
  // Stable: same-day entries keep the order above.
  const sorted = rows
    .map((r, i) => [r, i])
    .sort((a, b) => a[0][0].localeCompare(b[0][0]) || a[1] - b[1]);
  return { headers: PRODUCTION_LOG_HEADERS, rows: sorted.map(([r]) => r) };
}

function tableExport(columns, list) {
  return {
    headers: columns.map((c) => c.label),
    rows: (list || []).map((r) => columns.map((c) => (c.cell || c.value)(r))),
  };
}

// {fileName, headers, rows} of the record named by the tab.
export function recordExport(tab, records) {
  const h = records?.header || {};
  const title = RECORD_TABS.find((t) => t.name === tab)?.title || '记录';
  const fileName = `${title}_${text(h.batch_no)}`;
  if (tab === 'production') return { fileName, ...productionLog(records) };
  if (tab === 'medication')
    return { fileName, ...tableExport(MEDICATION_COLUMNS, records?.medication?.rows) };
  return { fileName, ...tableExport(SALES_COLUMNS, records?.sales?.rows) };
}

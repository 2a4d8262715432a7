// Pure rules of the settings page, kept apart so they can be unit tested.

export const DICT_TYPES = [
  { value: 'species', label: '养殖品种' },
  { value: 'feed', label: '饵料' },
  { value: 'drug', label: '渔药' },
  { value: 'water_source', label: '水源类型' },
  { value: 'pond_type', label: '塘口类型' },
  { value: 'customer_type', label: '客户类型' },
  { value: 'death_cause', label: '死亡原因' },
];

export const CONFIG_FIELDS = [
  { key: 'feed_coef_alert', label: '饵料系数预警值', hint: '如 1.80，超过即预警' },
  { key: 'utility_per_mu_month', label: '水电费(元/亩/月)', hint: '用于塘口水电成本分摊' },
  { key: 'withdraw_default_days', label: '默认休药期(天)', hint: '未设置药品休药期时使用' },
  { key: 'low_stock_red_ratio', label: '库存严重不足比例', hint: '如 0.5，低于安全库存 50% 标红' },
  { key: 'backup_keep', label: '备份保留数量', hint: '如 30' },
  { key: 'do_good_level', label: '溶氧达标值(mg/L)', hint: '如 5，24 小时内溶氧不低于此值的时长' },
  { key: 'do_good_hours', label: '溶氧达标时长(小时)', hint: '如 16，24 小时内至少达标的小时数' },
  { key: 'do_floor', label: '溶氧下限(mg/L)', hint: '如 3，任一次检测低于此值即预警' },
];

const GROUP_LABELS = {
  pond: '塘口',
  batch: '养殖批次',
  feed: '投喂',
  water: '水质',
  disease: '病害用药',
  stock: '库存',
  log: '日志',
  harvest: '捕捞销售',
  customer: '客户',
  device: '设备',
  labor: '用工',
  report: '报表',
  record: '档案',
  cost: '成本',
  user: '账号',
};

// An account's pond_ids (JSON array text or a list) as a list of ids;
// anything unreadable is an empty list.
export function parsePondIds(value) {
  let list = value;
  if (typeof value === 'string') {
    try {
      list = JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(list)) return [];
  return list.filter((id) => Number.isInteger(id));
}

// The names of the account's ponds from the pond options, joined by "、".
export function pondNamesOf(value, ponds) {
  const ids = parsePondIds(value);
  return ids
    .map((id) => ponds.find((p) => p.value === id))
    .filter(Boolean)
    .map((p) => p.name || p.label)
    .join('、');
}

// The action catalogue grouped by the key's part before ":", groups in the
// order of their first key: [{prefix, label, items: [{key, name, text}]}].
// `text` is the part of the name after "-" (all of it without one).
export function groupActions(actions) {
  const groups = [];
  const byPrefix = new Map();
  for (const a of Array.isArray(actions) ? actions : []) {
    const key = String(a?.key ?? '');
    const prefix = key.includes(':') ? key.slice(0, key.indexOf(':')) : key;
    let group = byPrefix.get(prefix);
    if (!group) {
      group = { prefix, label: GROUP_LABELS[prefix] || prefix, items: [] };
      byPrefix.set(prefix, group);
      groups.push(group);
    }
    const name = String(a?.name ?? '');
    const dash = name.indexOf('-');
    group.items.push({ key, name, text: dash >= 0 ? name.slice(dash + 1) : name });
  }
  return groups;
}

// Bytes as megabytes with two decimals ("0.35").
export function sizeMB(bytes) {
  const n = Number(bytes);
  return (Number.isFinite(n) ? n / 1024 / 1024 : 0).toFixed(2);
}

// The farm form from GET /farm (null gives the empty form).
export function farmForm(row) {
  const area = Number(row?.area);
  return {
    name: row?.name ?? '',
    manager: row?.manager ?? '',
    phone: row?.phone ?? '',
    area: Number.isFinite(area) ? area : 0,
    credit_code: row?.credit_code ?? '',
    license_no: row?.license_no ?? '',
    producer_contact: row?.producer_contact ?? '',
    origin: row?.origin ?? '',
    cert_basis: row?.cert_basis ?? '自我承诺',
  };
}

// The expected daily gain per species (parameter `daily_gain`, a JSON
// object of grams a day): one row per species of the dictionary, then any
// other species the stored table names. Unreadable text gives empty gains.
export function gainRows(text, species) {
  let table = {};
  try {
    const parsed = text ? JSON.parse(text) : {};
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) table = parsed;
  } catch {
    table = {};
  }
  const names = [...new Set([...(species || []), ...Object.keys(table)])];
  return names.map((name) => {
    const n = Number(table[name]);
    return { species: name, gain: Number.isFinite(n) && n > 0 ? n : null };
  });
}

// The parameter's text for the rows: only the species given a gain above 0.
export function gainText(rows) {
  const table = {};
  for (const r of rows || []) {
    const n = Number(r.gain);
    if (r.species && r.gain !== null && r.gain !== '' && Number.isFinite(n) && n > 0)
      table[r.species] = n;
  }
  return Object.keys(table).length ? JSON.stringify(table) : '';
}

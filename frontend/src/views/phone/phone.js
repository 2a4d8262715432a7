// The records of the phone page: what each form sends and what it refuses
// before sending. The server checks every figure again.

import { limitError } from '../../utils/rules.js';
import { roundTo } from '../../utils/round.js';
import { WATER_LIMITS } from '../water/rules.js';
import { waterBody } from '../../api/water.js';

export const FEED_METHODS = ['自动投饵机', '人工泼洒', '定点投喂'];

// The record kinds a card offers, in order; `batch`: needs a batch in farming.
export const KINDS = [
  { kind: 'feed', label: '投喂', title: '记录投喂', batch: false },
  { kind: 'death', label: '死亡', title: '记录死亡', batch: true },
  { kind: 'water', label: '水质', title: '记录水质', batch: false },
  { kind: 'sample', label: '抽样', title: '生长抽样', batch: true },
];

// Which kinds the account may record (the server refuses the others):
// menus and actions as the desktop pages check them.
export function allowedKinds(has) {
  const ok = {
    feed: has.menu('feed') && has.action('feed:add'),
    death: (has.menu('batch') || has.menu('feed')) && has.action('feed:add'),
    water: has.menu('water') && has.action('water:add'),
    sample: has.menu('batch') && has.action('batch:edit'),
  };
  return KINDS.filter((k) => ok[k.kind]);
}

const empty = (v) => v === undefined || v === null || v === '';

// What is left of today's ration (kg, to 0.1), null without a ration.
export function rationLeft(batch) {
  if (!batch || typeof batch.ration !== 'number') return null;
  const left = roundTo(batch.ration - (Number(batch.actual) || 0), 1);
  return left > 0 ? left : 0;
}

function needed(value, label) {
  return empty(value) ? `请输入${label}` : '';
}

function firstError(...checks) {
  return checks.find((m) => m) || '';
}

export function feedError(f) {
  if (!f.feed_name) return '请选择饵料';
  return firstError(
    needed(f.qty, '投喂量'),
    limitError(f.qty, { min: 0.1, max: 100000, label: '投喂量' }),
    limitError(f.times, { min: 1, max: 12, label: '投喂次数' }),
  );
}

export function feedBody(pondId, f) {
  return {
    log_date: f.log_date,
    pond_id: pondId,
    batch_id: f.batch_id || 0,
    feed_name: f.feed_name,
    qty: Number(f.qty),
    times: Number(f.times),
    method: f.method,
    operator: '',
    remark: '',
  };
}

export function deathError(f) {
  if (!f.batch_id) return '请选择批次';
  const n = Number(f.qty);
  return firstError(
    needed(f.qty, '死亡尾数'),
    Number.isInteger(n) ? '' : '死亡尾数应为整数',
    limitError(f.qty, { min: 1, max: 10000000, label: '死亡尾数' }),
  );
}

export function deathBody(pondId, f) {
  return {
    pond_id: pondId,
    batch_id: f.batch_id,
    death_date: f.death_date,
    qty: Number(f.qty),
    cause: f.cause || '',
    remark: '',
  };
}

export const WATER_FIELDS = [
  ['temp', '水温', '℃'],
  ['ph', 'pH 值', ''],
  ['do', '溶氧', 'mg/L'],
  ['nh3', '氨氮', 'mg/L'],
  ['no2', '亚硝酸盐', 'mg/L'],
];

export function waterError(f) {
  return firstError(
    needed(f.ph, ' pH 值'),
    ...WATER_FIELDS.map(([key]) => limitError(f[key], WATER_LIMITS[key])),
  );
}

export function waterRecord(pondId, f) {
  const form = {
    log_time: f.log_time,
    pond_id: pondId,
    transparency: '',
    remark: '',
    operator: '',
  };
  for (const [key] of WATER_FIELDS) form[key] = empty(f[key]) ? '' : Number(f[key]);
  return waterBody(form);
}

export function sampleError(f) {
  if (!f.batch_id) return '请选择批次';
  return firstError(
    needed(f.avg_weight, '平均体重'),
    limitError(f.avg_weight, { min: 0.1, max: 100000, label: '平均体重' }),
    needed(f.sample_qty, '抽样尾数'),
    limitError(f.sample_qty, { min: 1, max: 10000, label: '抽样尾数' }),
  );
}

export function sampleBody(f) {
  return {
    batch_id: f.batch_id,
    sample_date: f.sample_date,
    sample_qty: Number(f.sample_qty),
    avg_weight: Number(f.avg_weight),
    survival_rate: 0,
    remark: '',
  };
}

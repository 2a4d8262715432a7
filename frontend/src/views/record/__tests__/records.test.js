import { describe, expect, it } from 'vitest';
import {
  MEDICATION_COLUMNS,
  captionText,
  headerFields,
  periodText,
  productionLog,
  recordExport,
} from '../records.js';
import { basisList, basisText, certificateBody } from '../../../api/certificates.js';

const header = {
  farm_name: '潮田水产养殖场',
  batch_no: 'DA-B1',
  species: '草鱼',
  status: '已出完',
  pond_no: 'DA1',
  pond_name: '档案塘',
  pond_area: 12.5,
  period_from: '2025-01-10',
  period_to: '2025-06-20',
  retained_until: '2027-06-20',
};

describe('the head of a record', () => {
  it('names the farm, pond, batch and period on every page', () => {
    expect(captionText(header)).toBe(
      '潮田水产养殖场 · 塘口 DA1 档案塘 · 批次 DA-B1 草鱼 · 养殖期间 2025-01-10 至 2025-06-20',
    );
    expect(periodText({ period_from: '2026-03-01', period_to: '' })).toBe('2026-03-01 至 今');
    expect(headerFields({ ...header, retained_until: '' })).toEqual([
      ['养殖场', '潮田水产养殖场'],
      ['塘口', 'DA1 档案塘（12.5 亩）'],
      ['批次', 'DA-B1 草鱼（已出完）'],
      ['养殖期间', '2025-01-10 至 2025-06-20'],
      ['档案保存至', '最后一次销售后两年'],
    ]);
    expect(captionText(null)).toBe('');
  });
});

describe('the medication record', () => {
  const cells = (row) => MEDICATION_COLUMNS.map((c) => c.value(row));
  it('writes a treatment with its days, dose and withdrawal, and a case without one', () => {
    expect(
      cells({
        found_time: '2025-04-01 07:30:00',
        disease_no: 'D-1',
        symptom: '烂鳃',
        diagnosis: '细菌性烂鳃病',
        deaths: 1200,
        drug_name: '氟苯尼考粉',
        start_date: '2025-04-02',
        days: 3,
        dose: '10g/100kg',
        method: '拌料投喂',
        qty: 2.5,
        unit: '袋',
        withdraw_days: 15,
        withdraw_until: '2025-04-19',
        operator: '张工',
      }),
    ).toEqual([
      '2025-04-01 07:30',
      'D-1',
      '烂鳃',
      '细菌性烂鳃病',
      '1,200',
      '氟苯尼考粉',
      '2025-04-02 起 3 天',
      '10g/100kg / 拌料投喂',
      '2.5 袋',
      '15 天，至 2025-04-19',
      '张工',
    ]);
    expect(cells({ found_time: '2025-05-10 05:00:00', symptom: '浮头', drug_name: null })).toEqual([
      '2025-05-10 05:00',
      '',
      '浮头',
      '',
      '',
      '未用药',
      '',
      '',
      '',
      '',
      '',
    ]);
  });

  it('writes a degree-day withdrawal with how far the water has counted', () => {
    const withdrawal = MEDICATION_COLUMNS.find((c) => c.label === '休药期').value;
    const base = { drug_name: '敌百虫', withdraw_days: 3, withdraw_degree_days: 500 };
    expect(
      withdrawal({
        ...base,
        withdraw_until: '2025-04-05',
        withdraw_end: '2025-04-20',
        withdraw_note: '按水温累计 500/500 度日，2025-04-20 期满',
      }),
    ).toBe('3 天 / 500 度日，至 2025-04-20（按水温累计 500/500 度日，2025-04-20 期满）');
    expect(
      withdrawal({
        ...base,
        withdraw_until: '2025-04-05',
        withdraw_end: null,
        withdraw_note: '按水温累计 120/500 度日，预计 2025-05-01',
      }),
    ).toBe('3 天 / 500 度日，度日未满（按水温累计 120/500 度日，预计 2025-05-01）');
  });
});

describe('exports', () => {
  const records = {
    header,
    production: {
      stocking: {
        stock_date: '2025-01-10',
        species: '草鱼',
        size: '50g',
        qty: 10000,
        seed_cost: 5000,
        supplier: '珠江苗种场',
        supplier_contact: '陈苗',
        supplier_phone: '137',
      },
      samples: [{ sample_date: '2025-03-01', sample_qty: 50, avg_weight: 250, est_weight: 2250 }],
      feedings: [
        {
          log_date: '2025-02-01',
          feed_name: '料A',
          supplier: '甲',
          qty: 1500.5,
          times: 2,
          method: '人工',
          operator: '张工',
        },
      ],
      waters: [
        {
          log_time: '2025-01-10 08:00:00',
          temp: 26.5,
          ph: 7.6,
          do: 6.2,
          nh3: 0.2,
          no2: 0.05,
          transparency: 35,
          result: '正常',
          operator: '李工',
        },
      ],
    },
    medication: { rows: [] },
    sales: { rows: [{ harvest_date: '2025-06-10', order_no: 'C-1', net: 3000.5, cert_no: '' }] },
  };
  it('lays the production record out as one dated log, plain numbers', () => {
    const { fileName, headers, rows } = recordExport('production', records);
    expect(fileName).toBe('水产养殖生产记录_DA-B1');
    expect(headers).toEqual(['日期', '类别', '项目', '数量', '来源', '说明', '记录人']);
    expect(rows.map((r) => `${r[0]} ${r[1]}`)).toEqual([
      '2025-01-10 放苗',
      '2025-01-10 08:00:00 水质',
      '2025-02-01 投喂',
      '2025-03-01 生长抽样',
    ]);
    expect(rows[0]).toEqual([
      '2025-01-10',
      '放苗',
      '草鱼 50g',
      '10000 尾',
      '珠江苗种场 陈苗 137',
      '苗种成本 5000 元',
      '',
    ]);
    expect(rows[2][3]).toBe('1500.5 kg');
    expect(productionLog({}).rows).toEqual([]);
  });
  it('exports the sales record with the quantity as a plain number', () => {
    const { fileName, rows } = recordExport('sales', records);
    expect(fileName).toBe('水产品销售记录_DA-B1');
    expect(rows[0][5]).toBe('3000.5');
    expect(rows[0][7]).toBe('—');
  });
});

describe('certificate bodies', () => {
  it('keeps the basis as the server text and empties numbers to 0', () => {
    expect(basisList(' 自我承诺、委托检测、')).toEqual(['自我承诺', '委托检测']);
    expect(basisList(null)).toEqual([]);
    expect(basisText(['自我承诺', '委托检测'])).toBe('自我承诺、委托检测');
    expect(certificateBody({ harvest_id: 5, basis: ['自行检测'], weight: '' })).toEqual({
      harvest_id: 5,
      product: '',
      weight: 0,
      origin: '',
      producer: '',
      contact: '',
      buyer: '',
      basis: '自行检测',
      test_report_no: '',
    });
  });
});

import { describe, expect, it } from 'vitest';
import {
  joinAttendance,
  parsePondIds,
  payrollExportRows,
  pondNames,
  staffExportRows,
  staffFormFromRow,
} from '../labor.js';

const PONDS = [
  { value: 1, label: 'P01 一号塘', name: '一号塘' },
  { value: 2, label: 'P02 二号塘', name: '二号塘' },
];

describe('labour rows', () => {
  it('reads pond ids from a list or JSON text, anything else as none', () => {
    expect(parsePondIds([1, 2])).toEqual([1, 2]);
    expect(parsePondIds('[2,5]')).toEqual([2, 5]);
    for (const bad of ['null', '', 'x', '{"a":1}', null, undefined, 7])
      expect(parsePondIds(bad)).toEqual([]);
    expect(parsePondIds('[1,"2",null]')).toEqual([1]);
  });

  it('names the ponds found among the options', () => {
    expect(pondNames('[1,2]', PONDS)).toBe('一号塘、二号塘');
    expect(pondNames([2, 9], PONDS)).toBe('二号塘');
    expect(pondNames('null', PONDS)).toBe('');
  });

  it('offers only employed members for attendance, with zeros where none is recorded', () => {
    const staffs = [
      { id: 1, staff_no: 'YG-001', name: '王强', post: '养殖工', daily_wage: 150, status: 1 },
      { id: 2, staff_no: 'YG-002', name: '李娜', post: '技术员', daily_wage: 200, status: 0 },
      { id: 3, staff_no: 'YG-003', name: '张伟', post: '养殖工', daily_wage: 160, status: 1 },
    ];
    const rows = joinAttendance(staffs, [
      { staff_id: 3, days: 20, overtime_days: 1.5, leave_days: 1 },
    ]);
    expect(rows.map((r) => r.name)).toEqual(['王强', '张伟']);
    expect(rows[0]).toMatchObject({
      staff_id: 1,
      days: 0,
      overtime_days: 0,
      leave_days: 0,
      daily_wage: 150,
    });
    expect(rows[1]).toMatchObject({ staff_id: 3, days: 20, overtime_days: 1.5, leave_days: 1 });
  });

  it('lays out both exports in header order', () => {
    const staff = {
      staff_no: 'YG-001',
      name: '王强',
      post: '养殖工',
      pond_ids: '[1]',
      daily_wage: 150,
      phone: '137',
      entry_date: '2026-01-01',
      status: 0,
    };
    expect(staffExportRows([staff], PONDS)).toEqual([
      ['YG-001', '王强', '养殖工', '一号塘', 150, '137', '2026-01-01', '离职'],
    ]);
    const pay = {
      month: '2026-03',
      staff_name: '王强',
      post: '养殖工',
      days: 22,
      base: 3300,
      bonus: 450,
      deduct: 100,
      total: 3650,
    };
    expect(payrollExportRows([pay])).toEqual([
      ['2026-03', '王强', '养殖工', 22, 3300, 450, 100, 3650],
    ]);
  });

  it('starts the edit form from the listed row with the masked number', () => {
    const form = staffFormFromRow(
      {
        id: 4,
        name: '王强',
        post: '养殖工',
        pond_ids: '[1,2]',
        daily_wage: 150,
        phone: '',
        id_card_enc: '440***********1234',
        entry_date: '2026-01-01',
        status: 7,
      },
      {
        name: '',
        post: '养殖工',
        pond_ids: [],
        daily_wage: 150,
        phone: '',
        id_card: '',
        entry_date: '',
        status: 1,
      },
    );
    expect(form).toMatchObject({
      id: 4,
      pond_ids: [1, 2],
      id_card: '440***********1234',
      status: 1,
    });
  });
});

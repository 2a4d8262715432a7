import { describe, expect, it } from 'vitest';
import { EXPORT_COLUMNS, isServiceDue, pondLabel, stateTone, summaryCards } from '../device.js';
import { deviceBody } from '../../../api/device.js';

describe('device rows', () => {
  it('names the common area for a device without a pond', () => {
    expect(pondLabel({ pond_id: null, pond_name: null })).toBe('公共区域');
    expect(pondLabel({ pond_id: 0 })).toBe('公共区域');
    expect(pondLabel({ pond_id: 3, pond_name: '3号塘' })).toBe('3号塘');
    const col = EXPORT_COLUMNS.find((c) => c.label === '所属塘口');
    expect(col.value({ pond_id: null })).toBe('公共区域');
  });

  it('marks a service due on the day itself, not the day before', () => {
    expect(isServiceDue('2026-03-10', '2026-03-10')).toBe(true);
    expect(isServiceDue('2026-03-09', '2026-03-10')).toBe(true);
    expect(isServiceDue('2026-03-11', '2026-03-10')).toBe(false);
    expect(isServiceDue('', '2026-03-10')).toBe(false);
    expect(isServiceDue(null, '2026-03-10')).toBe(false);
  });

  it('tones the three states and leaves others gray', () => {
    expect(['正常', '维修中', '停用', '报废'].map(stateTone)).toEqual([
      'green',
      'red',
      'gray',
      'gray',
    ]);
  });

  it('never shows a negative count of working devices', () => {
    expect(summaryCards({ all: 5, repair: 2 }).map((c) => c.value)).toEqual([5, 3, 2]);
    expect(summaryCards({ all: 1, repair: 3 })[1].value).toBe(0);
    expect(summaryCards(undefined).map((c) => c.value)).toEqual([0, 0, 0]);
  });

  it('sends no pond as 0 and cleared fields as empty values', () => {
    const body = deviceBody({
      name: 'a',
      pond_id: '',
      start_date: null,
      next_service: undefined,
      run_hours: null,
      service_cycle: 90,
      code: 'SB-001',
    });
    expect(body).toMatchObject({
      pond_id: 0,
      start_date: '',
      next_service: '',
      run_hours: 0,
      service_cycle: 90,
      code: 'SB-001',
    });
    expect(deviceBody({ pond_id: 4 }).pond_id).toBe(4);
  });
});

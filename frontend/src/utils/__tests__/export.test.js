import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('element-plus', () => ({
  ElMessage: { warning: vi.fn(), success: vi.fn(), error: vi.fn() },
}));

const { ElMessage } = await import('element-plus');
const { exportRows, cellText, exportCell, columnDecimals } = await import('../export.js');
const { exportBody } = await import('../../api/export.js');
const { forgetApiBase } = await import('../../api/client.js');

function ok(data) {
  return Promise.resolve(new Response(JSON.stringify({ code: 0, message: 'ok', data })));
}

let fetchMock;
beforeEach(() => {
  forgetApiBase();
  vi.clearAllMocks();
  fetchMock = vi.fn(() => ok({ file_name: '塘口档案.xlsx', base64: 'UEsDBA==' }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.tidemarsh;
});

describe('cellText', () => {
  it.each([
    ['一号塘', '一号塘'],
    ['', ''],
    [12.5, '12.5'],
    [0, '0'],
    [-3, '-3'],
    [1e21, '1000000000000000000000'],
    [1.5e-7, '0.00000015'],
    [null, ''],
    [undefined, ''],
    [NaN, ''],
    [true, 'true'],
  ])('%j -> %j', (value, text) => {
    expect(cellText(value)).toBe(text);
  });
});

describe('exportCell', () => {
  it.each([
    [2.4000000000000004, undefined, 2.4],
    [0.1 + 0.2, 2, 0.3],
    [1.25, 1, 1.3],
    [12000, 0, 12000],
    [5.00625, 4, 5.0063],
    ['2026-03-17', 2, '2026-03-17'],
    ['13700000015', 2, '13700000015'],
    [null, 2, ''],
    [NaN, 2, ''],
  ])('%j with %j decimals is %j', (value, decimals, cell) => {
    expect(exportCell(value, decimals)).toBe(cell);
  });

  it('a column holds numbers when declared or when one of its cells is one', () => {
    const rows = [
      ['2026-03-17', 2.5, '', null],
      ['2026-03-18', 3, 'x', null],
    ];
    expect(columnDecimals(rows, 4)).toEqual([null, 2, null, null]);
    expect(columnDecimals(rows, 4, [undefined, 1, null, 0])).toEqual([null, 1, null, 0]);
  });

  it('numbers go as numbers only where the route takes them', () => {
    const table = {
      fileName: 'f',
      headers: ['a', 'b'],
      rows: [['x', 2.5]],
      decimals: [null, 2],
      perm: 'p',
    };
    expect(exportBody(table, true).rows).toEqual([['x', 2.5]]);
    expect(exportBody(table, false)).toEqual({
      file_name: 'f',
      sheet: '数据',
      headers: ['a', 'b'],
      rows: [['x', '2.5']],
      decimals: [null, 2],
      perm: 'p',
    });
  });
});

describe('exportRows', () => {
  it('warns about an empty list and sends nothing', async () => {
    expect(await exportRows('塘口档案', ['编号'], [], 'pond:export')).toBe('');
    expect(ElMessage.warning).toHaveBeenCalledWith('暂无可导出的数据');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('sends the cells rounded to their decimals and saves through the bridge', async () => {
    const SaveFile = vi.fn(async () => '/home/u/塘口档案.xlsx');
    window.tidemarsh = { GetAPIBase: async () => '', SaveFile };
    const path = await exportRows(
      '塘口档案',
      ['编号', '面积', '备注'],
      [
        ['P-01', 12.5, null],
        ['P-02', 0.1 + 0.2],
      ],
      'pond:export',
      { decimals: [undefined, 1] },
    );
    expect(path).toBe('/home/u/塘口档案.xlsx');
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/api/export/table');
    expect(JSON.parse(init.body)).toEqual({
      file_name: '塘口档案',
      sheet: '数据',
      headers: ['编号', '面积', '备注'],
      // Numbers go as numeric cells, rounded to their column's decimals.
      rows: [
        ['P-01', 12.5, ''],
        ['P-02', 0.3],
      ],
      decimals: [null, 1, null],
      perm: 'pond:export',
    });
    expect(SaveFile).toHaveBeenCalledWith('塘口档案.xlsx', 'UEsDBA==');
    expect(ElMessage.success).toHaveBeenCalledWith('导出成功：/home/u/塘口档案.xlsx');
  });

  it('shows nothing when the save dialog is cancelled', async () => {
    window.tidemarsh = { SaveFile: vi.fn(async () => '') };
    expect(await exportRows('塘口档案', ['编号'], [['P-01']], 'pond:export')).toBe('');
    expect(ElMessage.success).not.toHaveBeenCalled();
    expect(ElMessage.error).not.toHaveBeenCalled();
  });

  it('shows the server refusal', async () => {
    fetchMock.mockReturnValueOnce(
      Promise.resolve(
        new Response(JSON.stringify({ code: 'FORBIDDEN', message: '当前账号无导出权限' }), {
          status: 403,
        }),
      ),
    );
    await exportRows('塘口档案', ['编号'], [['P-01']], 'pond:export');
    expect(ElMessage.error).toHaveBeenCalledWith('当前账号无导出权限');
  });

  it('shows "导出失败" for a failure without message', async () => {
    window.tidemarsh = {
      SaveFile: vi.fn(async () => {
        throw new Error('');
      }),
    };
    await exportRows('塘口档案', ['编号'], [['P-01']], 'pond:export');
    expect(ElMessage.error).toHaveBeenCalledWith('导出失败');
  });

  it('falls back to a browser download without the bridge', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    const path = await exportRows('塘口档案', ['编号'], [['P-01']], 'pond:export');
    expect(path).toBe('塘口档案.xlsx');
    expect(click).toHaveBeenCalledTimes(1);
    expect(ElMessage.success).toHaveBeenCalledWith('导出成功：塘口档案.xlsx');
    click.mockRestore();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('element-plus', () => ({
  ElMessage: { warning: vi.fn(), success: vi.fn(), error: vi.fn() },
}));

const { ElMessage } = await import('element-plus');
const { exportRows, cellText } = await import('../export.js');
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

describe('exportRows', () => {
  it('warns about an empty list and sends nothing', async () => {
    expect(await exportRows('塘口档案', ['编号'], [], 'pond:export')).toBe('');
    expect(ElMessage.warning).toHaveBeenCalledWith('暂无可导出的数据');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('sends every cell as text and saves through the bridge', async () => {
    const SaveFile = vi.fn(async () => '/home/u/塘口档案.xlsx');
    window.tidemarsh = { GetAPIBase: async () => '', SaveFile };
    const path = await exportRows(
      '塘口档案',
      ['编号', '面积', '备注'],
      [
        ['P-01', 12.5, null],
        ['P-02', 0],
      ],
      'pond:export',
    );
    expect(path).toBe('/home/u/塘口档案.xlsx');
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/api/export/table');
    expect(JSON.parse(init.body)).toEqual({
      file_name: '塘口档案',
      sheet: '数据',
      headers: ['编号', '面积', '备注'],
      rows: [
        ['P-01', '12.5', ''],
        ['P-02', '0'],
      ],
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

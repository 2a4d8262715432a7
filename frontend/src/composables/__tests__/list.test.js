import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('element-plus', () => ({
  ElMessage: { warning: vi.fn(), success: vi.fn(), error: vi.fn() },
  ElMessageBox: { confirm: vi.fn() },
}));

const { ElMessage, ElMessageBox } = await import('element-plus');
const { useListPage, EXPORT_PAGE_SIZE } = await import('../useListPage.js');
const { useRecordDialog } = await import('../useRecordDialog.js');
const { useDictOptions } = await import('../useDictOptions.js');
const { confirmDelete } = await import('../../components/confirmDelete.js');
const { forgetApiBase } = await import('../../api/client.js');
const { deletePond } = await import('../../api/ponds.js');

const reply = (status, body) => Promise.resolve(new Response(JSON.stringify(body), { status }));
const flush = () => new Promise((r) => setTimeout(r, 0));

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

let fetchMock;
beforeEach(() => {
  vi.clearAllMocks();
  forgetApiBase();
  fetchMock = vi.fn(() => reply(200, { code: 0, message: 'ok', data: { ok: true } }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe('useListPage', () => {
  const defaults = () => ({ keyword: '', status: '' });

  it('loads with filters and paging, and keeps only the newest answer', async () => {
    const slow = deferred();
    const fetch = vi
      .fn()
      .mockReturnValueOnce(slow.promise)
      .mockResolvedValueOnce({ list: [{ id: 2 }], total: 1 });
    const list = useListPage({ fetch, filters: defaults, immediate: false });
    list.filters.keyword = '老';
    const first = list.load();
    list.filters.keyword = '新';
    await list.onSearch();
    slow.resolve({ list: [{ id: 1 }], total: 9 });
    await first;
    expect(fetch.mock.calls.map((c) => c[0])).toEqual([
      { keyword: '老', status: '', page: 1, pageSize: 20 },
      { keyword: '新', status: '', page: 1, pageSize: 20 },
    ]);
    expect(list.rows.value).toEqual([{ id: 2 }]);
    expect(list.total.value).toBe(1);
    expect(list.loading.value).toBe(false);
  });

  it('reset restores the defaults, drops extra keys and goes back to page 1', async () => {
    const fetch = vi.fn().mockResolvedValue({ list: [], total: 0 });
    const list = useListPage({ fetch, filters: defaults, immediate: false });
    Object.assign(list.filters, { keyword: 'x', status: '养殖中', date_from: '2024-01-01' });
    list.page.value = 4;
    await list.reset();
    expect(fetch).toHaveBeenLastCalledWith({ keyword: '', status: '', page: 1, pageSize: 20 });
  });

  it('shows a failed load and keeps the previous rows', async () => {
    const fetch = vi
      .fn()
      .mockResolvedValueOnce({ list: [{ id: 1 }], total: 1 })
      .mockRejectedValueOnce(new Error('无法连接本地服务，请重新启动软件'));
    const list = useListPage({ fetch, immediate: false });
    await list.load();
    await list.load();
    expect(ElMessage.error).toHaveBeenCalledWith('无法连接本地服务，请重新启动软件');
    expect(list.rows.value).toEqual([{ id: 1 }]);
    expect(list.loading.value).toBe(false);
  });

  it('asks the page next to the one shown from its rows, any other by number', async () => {
    const page = (ids, more) => ({
      list: ids.map((id) => ({ id })),
      total: 1000,
      capped: true,
      has_next: more,
    });
    const fetch = vi
      .fn()
      .mockResolvedValueOnce(page([90, 80], true))
      .mockResolvedValueOnce(page([70, 60], true))
      .mockResolvedValueOnce(page([50, 40], false))
      .mockResolvedValueOnce(page([70, 60], true))
      .mockResolvedValue(page([10, 5], true));
    const list = useListPage({ fetch, filters: defaults, immediate: false });
    const go = (n) => {
      list.page.value = n;
      return list.load();
    };
    await go(1);
    expect(list.totalText.value).toBe('1000+');
    await go(2);
    await go(3);
    expect(list.hasNext.value).toBe(false);
    await go(2);
    await go(7); // a jump: by number
    await list.load(); // a reload of the page shown: by number
    list.pageSize.value = 50;
    await go(8); // rows of another size mark no page
    list.filters.keyword = '鲈';
    await list.onSearch();
    const cursors = fetch.mock.calls.map(([p]) => [p.page, p.after_id, p.before_id]);
    expect(cursors).toEqual([
      [1, undefined, undefined],
      [2, 80, undefined],
      [3, 60, undefined],
      [2, undefined, 50],
      [7, undefined, undefined],
      [7, undefined, undefined],
      [8, undefined, undefined],
      [1, undefined, undefined],
    ]);
  });

  it('counts exactly and knows the next page from the total without has_next', async () => {
    const fetch = vi.fn().mockResolvedValue({ list: [{ id: 1 }], total: 41 });
    const list = useListPage({ fetch, filters: defaults, immediate: false });
    list.page.value = 2;
    await list.load();
    expect([list.totalText.value, list.capped.value, list.hasNext.value]).toEqual([
      '41',
      false,
      true,
    ]);
    list.page.value = 3;
    await list.load();
    expect(list.hasNext.value).toBe(false);
  });

  it('exports page 1 of 10000 rows under the current filters', async () => {
    const fetch = vi.fn().mockResolvedValue({ list: [{ pond_no: 'P-01', area: 12.5 }], total: 1 });
    const list = useListPage({ fetch, filters: defaults, immediate: false });
    list.filters.status = '养殖中';
    list.page.value = 3;
    fetchMock.mockReturnValueOnce(
      reply(200, { code: 0, data: { file_name: 'a.xlsx', base64: '' } }),
    );
    await list.exportAll({
      fileName: '塘口档案',
      columns: [['编号', 'pond_no'], { label: '面积', value: (r) => r.area * 2 }],
      perm: 'pond:export',
    });
    expect(fetch).toHaveBeenCalledWith({
      keyword: '',
      status: '养殖中',
      page: 1,
      pageSize: EXPORT_PAGE_SIZE,
    });
    const body = JSON.parse(fetchMock.mock.calls[0][1].body);
    expect(body.headers).toEqual(['编号', '面积']);
    expect(body.rows).toEqual([['P-01', 25]]); // a numeric cell
  });
});

describe('useRecordDialog', () => {
  it('resets to the defaults, then copies the known fields and the id of a row', () => {
    const dlg = useRecordDialog(() => ({ name: '', area: 0, status: '空闲' }));
    dlg.open({ id: 5, name: '一号塘', area: 12, created_at: '2024-01-01' });
    expect({ ...dlg.form }).toEqual({ id: 5, name: '一号塘', area: 12, status: '空闲' });
    expect(dlg.isEdit.value).toBe(true);
    dlg.form.name = '改过';
    dlg.open();
    expect({ ...dlg.form }).toEqual({ name: '', area: 0, status: '空闲' });
    expect(dlg.isEdit.value).toBe(false);
    expect(dlg.visible.value).toBe(true);
  });
});

describe('confirmDelete', () => {
  const args = (onDone) => ({
    text: '确认删除塘口 P-01 吗？',
    remove: () => deletePond(7),
    onDone,
  });

  it('does nothing when the box is dismissed', async () => {
    ElMessageBox.confirm.mockRejectedValueOnce('cancel');
    const onDone = vi.fn();
    expect(await confirmDelete(args(onDone))).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(onDone).not.toHaveBeenCalled();
  });

  it('deletes after confirmation, toasts and reloads', async () => {
    ElMessageBox.confirm.mockResolvedValueOnce('confirm');
    const onDone = vi.fn();
    expect(await confirmDelete(args(onDone))).toBe(true);
    expect(ElMessageBox.confirm).toHaveBeenCalledWith(
      '确认删除塘口 P-01 吗？',
      '删除确认',
      expect.objectContaining({
        type: 'warning',
        confirmButtonText: '确认删除',
        cancelButtonText: '取消',
      }),
    );
    expect(fetchMock.mock.calls[0][0]).toBe('/api/ponds/7');
    expect(fetchMock.mock.calls[0][1].method).toBe('DELETE');
    expect(ElMessage.success).toHaveBeenCalledWith('删除成功');
    expect(onDone).toHaveBeenCalled();
  });

  it.each([
    [
      'the server message',
      { code: 'BUSINESS_ERROR', message: '该塘口存在在养批次，不能删除，可改为停用或待清塘' },
      '该塘口存在在养批次，不能删除，可改为停用或待清塘',
    ],
    ['the client fallback without one', {}, '操作失败，请稍后重试'],
  ])('shows %s on failure', async (_name, body, message) => {
    ElMessageBox.confirm.mockResolvedValueOnce('confirm');
    fetchMock.mockReturnValueOnce(reply(400, body));
    const onDone = vi.fn();
    expect(await confirmDelete(args(onDone))).toBe(false);
    expect(ElMessage.error).toHaveBeenCalledTimes(1);
    expect(ElMessage.error).toHaveBeenCalledWith(message);
    expect(onDone).not.toHaveBeenCalled();
  });
});

describe('useDictOptions', () => {
  it('maps active entries to name label and value', async () => {
    fetchMock.mockReturnValueOnce(
      reply(200, {
        code: 0,
        data: {
          list: [
            { id: 1, name: '草鱼' },
            { id: 2, name: '鲢鱼' },
          ],
        },
      }),
    );
    const options = useDictOptions('species');
    await flush();
    expect(fetchMock.mock.calls[0][0]).toBe('/api/dicts?type=species&active=1');
    expect(options.value).toEqual([
      { label: '草鱼', value: '草鱼' },
      { label: '鲢鱼', value: '鲢鱼' },
    ]);
  });

  it('stays empty and silent on failure', async () => {
    fetchMock.mockReturnValueOnce(reply(500, {}));
    const options = useDictOptions('drug');
    await flush();
    expect(options.value).toEqual([]);
    expect(ElMessage.error).not.toHaveBeenCalled();
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reactive, ref } from 'vue';

vi.mock('element-plus', () => ({
  ElMessage: { warning: vi.fn(), success: vi.fn(), error: vi.fn() },
}));

const { ElMessage } = await import('element-plus');
const { useSubmit } = await import('../useSubmit.js');
const { usePondOptions } = await import('../usePondOptions.js');
const { forgetApiBase } = await import('../../api/client.js');
const { stockOut } = await import('../../api/stocks.js');

const reply = (status, body) => Promise.resolve(new Response(JSON.stringify(body), { status }));
const ok = (data) => reply(200, { code: 0, message: 'ok', data });

function deferred() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

// An el-form stand-in whose validate() passes or fails like Element Plus's.
const formThat = (valid) =>
  ref({ validate: vi.fn(() => (valid ? Promise.resolve(true) : Promise.reject({ qty: [] }))) });

let fetchMock;
beforeEach(() => {
  vi.clearAllMocks();
  forgetApiBase();
  fetchMock = vi.fn(() => ok({ ok: true }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

describe('useSubmit', () => {
  const form = () => reactive({ qty: 3, type: '领用出库', pond_id: '', flow_date: '', remark: '' });

  it('validates, sends once, toasts the result and runs done with it', async () => {
    const answer = deferred();
    fetchMock.mockReturnValueOnce(answer.promise);
    const values = form();
    const done = vi.fn();
    const { saving, submit } = useSubmit(() => stockOut(5, values), {
      form: formThat(true),
      success: (data) => `已出库 ${data.count} 次`,
      done,
    });
    const running = submit();
    await vi.waitFor(() => expect(saving.value).toBe(true));
    answer.resolve(new Response(JSON.stringify({ code: 0, data: { count: 4 } })));
    expect(await running).toBe(true);
    expect(saving.value).toBe(false);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0][0]).toBe('/api/stocks/5/out');
    expect(JSON.parse(fetchMock.mock.calls[0][1].body)).toMatchObject({ qty: 3, pond_id: 0 });
    expect(ElMessage.success).toHaveBeenCalledWith('已出库 4 次');
    expect(done).toHaveBeenCalledWith({ count: 4 });
    expect(ElMessage.error).not.toHaveBeenCalled();
  });

  it('sends nothing while the form does not validate', async () => {
    const action = vi.fn();
    const done = vi.fn();
    const { saving, submit } = useSubmit(action, {
      form: formThat(false),
      success: '入库成功',
      done,
    });
    expect(await submit()).toBe(false);
    expect(action).not.toHaveBeenCalled();
    expect(done).not.toHaveBeenCalled();
    expect(ElMessage.success).not.toHaveBeenCalled();
    expect(ElMessage.error).not.toHaveBeenCalled();
    expect(saving.value).toBe(false);
  });

  it('keeps the form and the dialog on a refusal, shows it once, and can be sent again', async () => {
    fetchMock.mockReturnValueOnce(reply(400, { code: 'STOCK_SHORT', message: '库存不足' }));
    const values = form();
    const done = vi.fn();
    const { saving, submit } = useSubmit(() => stockOut(5, values), {
      form: formThat(true),
      success: '出库成功',
      done,
    });
    expect(await submit()).toBe(false);
    expect(ElMessage.error).toHaveBeenCalledTimes(1);
    expect(ElMessage.error).toHaveBeenCalledWith('库存不足');
    expect(ElMessage.success).not.toHaveBeenCalled();
    expect(done).not.toHaveBeenCalled(); // done is what closes the dialog
    expect({ ...values }).toEqual(form());
    expect(saving.value).toBe(false);

    expect(await submit()).toBe(true);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the action', ref(null), () => Promise.reject(new TypeError('x is undefined'))],
    [
      'the validation',
      ref({ validate: () => Promise.reject(new TypeError('x is undefined')) }),
      vi.fn(),
    ],
  ])('shows a fault of %s that is not a refusal', async (_name, el, action) => {
    const { submit } = useSubmit(action, { form: el });
    expect(await submit()).toBe(false);
    expect(ElMessage.error).toHaveBeenCalledTimes(1);
    expect(ElMessage.error).toHaveBeenCalledWith('x is undefined');
  });

  it('ignores further clicks from the first click until the save has finished', async () => {
    const answer = deferred();
    fetchMock.mockReturnValueOnce(answer.promise);
    const validation = deferred();
    const el = ref({ validate: vi.fn(() => validation.promise) });
    const done = vi.fn();
    const { saving, submit } = useSubmit(() => stockOut(5, form()), { form: el, done });

    const first = submit();
    expect(await submit()).toBe(false); // while validating
    validation.resolve(true);
    await vi.waitFor(() => expect(saving.value).toBe(true));
    expect(await submit()).toBe(false); // while sending
    answer.resolve(new Response(JSON.stringify({ code: 0, data: null })));
    expect(await first).toBe(true);

    expect(el.value.validate).toHaveBeenCalledTimes(1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(done).toHaveBeenCalledTimes(1);
  });
});

describe('usePondOptions', () => {
  it('offers the ponds as options with their name and status', async () => {
    fetchMock.mockReturnValueOnce(
      ok({ list: [{ id: 3, pond_no: 'T03', name: '三号塘', status: '养殖中', area: 8 }] }),
    );
    const { ponds, ready } = usePondOptions();
    await ready;
    expect(fetchMock.mock.calls[0][0]).toBe('/api/ponds/options');
    expect(ponds.value).toEqual([
      { label: 'T03 三号塘', value: 3, name: '三号塘', status: '养殖中' },
    ]);
  });

  it.each([
    ['a refusal', () => reply(403, { code: 'FORBIDDEN', message: '当前账号无此操作权限' })],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['an answer without a list', () => ok(null)],
  ])('stays empty and silent after %s', async (_name, answer) => {
    fetchMock.mockImplementationOnce(answer);
    const { ponds, ready } = usePondOptions();
    await expect(ready).resolves.toBeUndefined();
    expect(ponds.value).toEqual([]);
    expect(ElMessage.error).not.toHaveBeenCalled();
  });
});

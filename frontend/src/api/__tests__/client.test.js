import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ElMessage } from 'element-plus';
import {
  apiRequest,
  apiGet,
  apiPost,
  apiDelete,
  buildQuery,
  resolveApiBase,
  forgetApiBase,
  showError,
  MSG_NO_CONNECTION,
  MSG_FAILED,
  UNAUTHORIZED_EVENT,
} from '../client.js';
import { TOKEN_KEY } from '../../utils/token.js';

function answer(status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return Promise.resolve(
    new Response(text, { status, headers: { 'Content-Type': 'application/json' } }),
  );
}

let fetchMock;
beforeEach(() => {
  forgetApiBase();
  delete window.tidemarsh;
  localStorage.clear();
  fetchMock = vi.fn(() => answer(200, { code: 0, message: 'ok', data: { ok: true } }));
  vi.stubGlobal('fetch', fetchMock);
  vi.spyOn(ElMessage, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.tidemarsh;
});

describe('resolveApiBase', () => {
  it.each([
    ['strips every trailing slash', 'http://127.0.0.1:5000///', 'http://127.0.0.1:5000/api'],
    ['keeps a base without slash', 'http://127.0.0.1:5000', 'http://127.0.0.1:5000/api'],
    ['empty base falls back to same origin', '', '/api'],
    ['slashes only fall back to same origin', '///', '/api'],
  ])('%s', async (_name, given, expected) => {
    window.tidemarsh = { GetAPIBase: vi.fn(async () => given) };
    expect(await resolveApiBase()).toBe(expected);
  });

  it('uses same origin without a bridge', async () => {
    expect(await resolveApiBase()).toBe('/api');
  });

  it('uses same origin when the bridge call fails', async () => {
    window.tidemarsh = {
      GetAPIBase: vi.fn(async () => {
        throw new Error('not ready');
      }),
    };
    expect(await resolveApiBase()).toBe('/api');
  });

  it('remembers a found base and asks no more', async () => {
    const GetAPIBase = vi.fn(async () => 'http://127.0.0.1:7000/');
    window.tidemarsh = { GetAPIBase };
    await resolveApiBase();
    await resolveApiBase();
    expect(GetAPIBase).toHaveBeenCalledTimes(1);
    delete window.tidemarsh;
    expect(await resolveApiBase()).toBe('http://127.0.0.1:7000/api');
  });

  it('does not remember the fallback, so a bridge that appears later is used', async () => {
    const GetAPIBase = vi.fn().mockResolvedValueOnce('').mockResolvedValue('http://127.0.0.1:7001');
    window.tidemarsh = { GetAPIBase };
    expect(await resolveApiBase()).toBe('/api');
    expect(await resolveApiBase()).toBe('http://127.0.0.1:7001/api');
    expect(GetAPIBase).toHaveBeenCalledTimes(2);
  });
});

describe('buildQuery', () => {
  it('encodes values and leaves out empty ones', () => {
    expect(
      buildQuery({
        keyword: '一号 塘&',
        status: '',
        species: null,
        page: 1,
        x: undefined,
        active: 0,
      }),
    ).toBe(`?keyword=${encodeURIComponent('一号 塘&')}&page=1&active=0`);
    expect(buildQuery({})).toBe('');
    expect(buildQuery(undefined)).toBe('');
  });
});

describe('apiRequest', () => {
  it('sends the token and the JSON body, and unwraps data', async () => {
    localStorage.setItem(TOKEN_KEY, 'abc');
    fetchMock.mockReturnValueOnce(answer(200, { code: 0, message: 'ok', data: { id: 7 } }));
    expect(await apiPost('/ponds', { name: '一号塘' })).toEqual({ id: 7 });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/api/ponds');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({
      Authorization: 'Bearer abc',
      'Content-Type': 'application/json',
    });
    expect(JSON.parse(init.body)).toEqual({ name: '一号塘' });
  });

  it('sends neither token nor body when there is none', async () => {
    await apiPost('/auth/logout');
    const [, init] = fetchMock.mock.calls[0];
    expect(init.headers).toEqual({});
    expect(init.body).toBeUndefined();
  });

  it('appends the query to the path', async () => {
    await apiGet('/ponds', { keyword: 'A', page: 2, pageSize: 20 });
    expect(fetchMock.mock.calls[0][0]).toBe('/api/ponds?keyword=A&page=2&pageSize=20');
  });

  it.each([
    ['server message on 400', 400, { code: 'INVALID_INPUT', message: '请输入名称' }, '请输入名称'],
    ['fallback without message', 500, '', MSG_FAILED],
    ['fallback for unreadable answer', 502, '<html>bad gateway</html>', MSG_FAILED],
    ['non-zero code on 200', 200, { code: 'BUSINESS_ERROR', message: '库存不足' }, '库存不足'],
    ['non-zero code without message', 200, { code: 5 }, MSG_FAILED],
  ])('fails with %s', async (_name, status, body, message) => {
    fetchMock.mockReturnValueOnce(answer(status, body));
    await expect(apiGet('/x')).rejects.toThrow(message);
  });

  it('answers null when the success has no body', async () => {
    fetchMock.mockReturnValueOnce(answer(200, ''));
    expect(await apiDelete('/ponds/1')).toBeNull();
  });

  it('on 401 removes the stored token and raises the event before failing', async () => {
    localStorage.setItem(TOKEN_KEY, 'old');
    const seen = [];
    const listener = () => seen.push(localStorage.getItem(TOKEN_KEY));
    window.addEventListener(UNAUTHORIZED_EVENT, listener);
    fetchMock.mockReturnValueOnce(
      answer(401, { code: 'UNAUTHORIZED', message: '登录已过期，请重新登录' }),
    );
    await expect(apiGet('/auth/me')).rejects.toMatchObject({
      message: '登录已过期，请重新登录',
      status: 401,
    });
    window.removeEventListener(UNAUTHORIZED_EVENT, listener);
    expect(seen).toEqual([null]);
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  });

  it('does not raise the event for other refusals', async () => {
    localStorage.setItem(TOKEN_KEY, 'keep');
    const listener = vi.fn();
    window.addEventListener(UNAUTHORIZED_EVENT, listener);
    fetchMock.mockReturnValueOnce(
      answer(403, { code: 'FORBIDDEN', message: '当前账号无此操作权限' }),
    );
    await expect(apiRequest('/ponds/1', { method: 'DELETE' })).rejects.toThrow(
      '当前账号无此操作权限',
    );
    window.removeEventListener(UNAUTHORIZED_EVENT, listener);
    expect(listener).not.toHaveBeenCalled();
    expect(localStorage.getItem(TOKEN_KEY)).toBe('keep');
  });

  it('reports a request that cannot be made', async () => {
    fetchMock.mockReturnValueOnce(Promise.reject(new TypeError('Failed to fetch')));
    await expect(apiGet('/ponds')).rejects.toThrow(MSG_NO_CONNECTION);
  });
});

describe('the error toast', () => {
  const failures = [
    [
      'a refusal',
      () => answer(400, { code: 'INVALID_INPUT', message: '塘口编号已存在' }),
      '塘口编号已存在',
    ],
    [
      'a non-zero code',
      () => answer(200, { code: 'STOCK_SHORT', message: '库存不足' }),
      '库存不足',
    ],
    [
      'an expired session',
      () => answer(401, { code: 'UNAUTHORIZED', message: '登录已过期，请重新登录' }),
      '登录已过期，请重新登录',
    ],
    ['no connection', () => Promise.reject(new TypeError('Failed to fetch')), MSG_NO_CONNECTION],
  ];

  it.each(failures)('shows %s once, then rejects with it', async (_name, reply, message) => {
    fetchMock.mockImplementationOnce(reply);
    const error = await apiPost('/ponds', {}).catch((e) => e);
    expect(error).toMatchObject({ name: 'ApiError', message, shown: true });
    expect(ElMessage.error).toHaveBeenCalledTimes(1);
    expect(ElMessage.error).toHaveBeenCalledWith(message);
    showError(error); // a caller that shows what reaches it adds nothing
    expect(ElMessage.error).toHaveBeenCalledTimes(1);
  });

  it.each(failures)('leaves %s to a silent caller', async (_name, reply, message) => {
    fetchMock.mockImplementationOnce(reply);
    const error = await apiGet('/ponds/options', undefined, { silent: true }).catch((e) => e);
    expect(error).toMatchObject({ message, shown: false });
    expect(ElMessage.error).not.toHaveBeenCalled();
    showError(error); // the caller may still show it, once
    showError(error);
    expect(ElMessage.error).toHaveBeenCalledTimes(1);
    expect(ElMessage.error).toHaveBeenCalledWith(message);
  });

  it('shows nothing for a success', async () => {
    await apiDelete('/ponds/1');
    expect(ElMessage.error).not.toHaveBeenCalled();
  });

  it('shows an error from elsewhere with its message, or the fallback without one', () => {
    showError(new Error('磁盘已满'));
    showError(new Error(''), '导出失败');
    showError(undefined);
    expect(ElMessage.error.mock.calls).toEqual([['磁盘已满'], ['导出失败'], [MSG_FAILED]]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useAuthStore } from '../auth.js';
import { forgetApiBase } from '../../api/client.js';
import { TOKEN_KEY } from '../../utils/token.js';

const reply = (status, body) => Promise.resolve(new Response(JSON.stringify(body), { status }));
const ok = (data) => reply(200, { code: 0, message: 'ok', data });
const ADMIN = { id: 1, username: 'admin', name: '管理员', role_code: 'owner', role_name: '场长' };

let fetchMock;
beforeEach(() => {
  localStorage.clear();
  forgetApiBase();
  fetchMock = vi.fn();
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

function freshStore() {
  setActivePinia(createPinia());
  return useAuthStore();
}

describe('authStore', () => {
  it('starts from the stored token, not ready', () => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    const auth = freshStore();
    expect(auth.$state).toMatchObject({ token: 'tok', user: null, ready: false, version: '1.0.0' });
    expect(auth.permissions).toEqual({ menus: [], actions: [] });
  });

  it('signIn stores the token and fills absent permissions with empty lists', async () => {
    const auth = freshStore();
    fetchMock.mockReturnValueOnce(ok({ token: 'new', user: ADMIN }));
    await auth.signIn('admin', 'pearl905');
    expect(JSON.parse(fetchMock.mock.calls[0][1].body)).toEqual({
      username: 'admin',
      password: 'pearl905',
    });
    expect(localStorage.getItem(TOKEN_KEY)).toBe('new');
    expect(auth.$state).toMatchObject({ token: 'new', user: ADMIN, ready: true });
    expect(auth.permissions).toEqual({ menus: [], actions: [] });
  });

  it('a failed signIn keeps the user signed out', async () => {
    const auth = freshStore();
    fetchMock.mockReturnValueOnce(reply(401, { code: 'LOGIN_FAILED', message: '账号或密码错误' }));
    await expect(auth.signIn('admin', 'x')).rejects.toThrow('账号或密码错误');
    expect(auth.token).toBe('');
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  });

  it('loadSession fills the session once and keeps the version when absent', async () => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    const auth = freshStore();
    fetchMock.mockReturnValue(ok({ user: ADMIN, permissions: { menus: ['pond'], actions: null } }));
    await auth.loadSession();
    await auth.loadSession();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(auth.$state).toMatchObject({ user: ADMIN, version: '1.0.0', ready: true });
    expect(auth.permissions).toEqual({ menus: ['pond'], actions: [] });
  });

  it('loadSession without a token only becomes ready', async () => {
    const auth = freshStore();
    await auth.loadSession();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(auth.ready).toBe(true);
  });

  it('a refused session check drops the session and the stored key', async () => {
    localStorage.setItem(TOKEN_KEY, 'stale');
    const auth = freshStore();
    fetchMock.mockReturnValueOnce(
      reply(401, { code: 'UNAUTHORIZED', message: '登录已过期，请重新登录' }),
    );
    await auth.loadSession();
    expect(auth.$state).toMatchObject({ token: '', user: null, ready: true });
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  });

  it('signOut ends the local session even when the server call fails', async () => {
    localStorage.setItem(TOKEN_KEY, 'tok');
    const auth = freshStore();
    fetchMock.mockReturnValueOnce(Promise.reject(new TypeError('offline')));
    await auth.signOut();
    expect(fetchMock.mock.calls[0][0]).toBe('/api/auth/logout');
    expect(auth.$state).toMatchObject({ token: '', user: null, ready: true });
    expect(localStorage.getItem(TOKEN_KEY)).toBeNull();
  });
});

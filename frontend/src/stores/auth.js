// The session store: who is signed in and what the role may open.

import { defineStore } from 'pinia';
import * as authApi from '../api/auth.js';
import { readToken, writeToken, removeToken, writeSignInNotice } from '../utils/token.js';

export const DEFAULT_VERSION = '1.0.0';

// A RolePermission with both lists present (the server may send null).
export function normalizePermissions(p) {
  return {
    menus: Array.isArray(p?.menus) ? p.menus : [],
    actions: Array.isArray(p?.actions) ? p.actions : [],
  };
}

export const useAuthStore = defineStore('authStore', {
  state: () => ({
    token: readToken(),
    user: null,
    permissions: normalizePermissions(null),
    version: DEFAULT_VERSION,
    // The session has been checked once since the page started.
    ready: false,
    // The account still has the published default password: the layout
    // holds the change-password dialog open until it is changed.
    mustChangePassword: false,
  }),
  actions: {
    // Resolves to the sign-in answer; rejects with the server's message.
    async signIn(username, password) {
      const data = await authApi.login(username, password);
      if (!data || typeof data.token !== 'string' || !data.token) {
        throw new Error('登录失败，请稍后重试');
      }
      this.token = data.token;
      this.user = data.user || null;
      this.permissions = normalizePermissions(data.permissions);
      this.mustChangePassword = data.must_change_password === true;
      this.ready = true;
      writeToken(data.token);
      writeSignInNotice('');
      return data;
    },

    // Checks a stored token once per start. A refused check drops the
    // session entirely; ready is true afterwards in every case.
    async loadSession() {
      if (this.ready) return;
      if (!this.token) {
        this.ready = true;
        return;
      }
      try {
        const data = await authApi.fetchMe();
        this.user = data?.user || null;
        this.permissions = normalizePermissions(data?.permissions);
        if (typeof data?.version === 'string' && data.version) this.version = data.version;
        this.mustChangePassword = data?.must_change_password === true;
        this.ready = true;
      } catch {
        this.clearSession();
      }
    },

    clearSession() {
      this.token = '';
      this.user = null;
      this.permissions = normalizePermissions(null);
      this.mustChangePassword = false;
      this.ready = true;
      removeToken();
    },

    // Signs out on the server when it can; the local session ends regardless.
    async signOut() {
      try {
        await authApi.logout();
      } catch {
        // an expired or unknown session is already gone on the server
      }
      this.clearSession();
    },
  },
});

// The navigation rule as a pure function, so every case can be tested
// without a router. The guard in index.js runs loadSession first (for
// protected routes) and then applies this decision.

import { menuAllowed, firstPermittedPathOf } from '../utils/permission.js';
import { DASHBOARD_PATH, LOGIN_PATH, NO_ACCESS_PATH, PHONE_PATH } from './table.js';
import { phoneAllowed } from './phone.js';

// Where "/" and unknown addresses lead: on a narrow screen the phone layout
// for an account that may use it; else the dashboard once it exists, until
// then the first permitted page that exists.
export function homePath(state, keys, { narrow = false } = {}) {
  if (narrow && phoneAllowed(state)) return PHONE_PATH;
  return keys.includes('dashboard') ? DASHBOARD_PATH : firstPermittedPathOf(state, keys);
}

// to: {path, meta: {public, home, menu, phone}}; state: {token, user,
// permissions}; keys: menu keys that have a page; screen: {narrow}.
// Returns {redirect: path} or {enter: true}.
export function decideRoute(to, state, keys, screen = {}) {
  const meta = to.meta || {};
  if (meta.public) {
    return state.token ? { redirect: homePath(state, keys, screen) } : { enter: true };
  }
  if (!state.token || !state.user) return { redirect: LOGIN_PATH };
  if (meta.home) return { redirect: homePath(state, keys, screen) };
  if (meta.phone && !phoneAllowed(state)) return { redirect: homePath(state, keys) };
  if (meta.menu && !menuAllowed(state, meta.menu)) {
    const target = firstPermittedPathOf(state, keys);
    // A role that opens no page at all would bounce between refused pages;
    // it gets the empty layout with a notice instead.
    if (target === to.path || !menuAllowed(state, target.slice(1))) {
      return { redirect: NO_ACCESS_PATH };
    }
    return { redirect: target };
  }
  return { enter: true };
}

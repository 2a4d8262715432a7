import { describe, expect, it } from 'vitest';
import { decideRoute } from '../guard.js';
import { MENU_ORDER } from '../table.js';

const login = { path: '/login', meta: { public: true } };
const home = { path: '/', meta: { home: true } };
const page = (key) => ({ path: `/${key}`, meta: { menu: key } });
const noAccess = { path: '/no-access', meta: {} };

const signedIn = (role_code, menus = []) => ({
  token: 't',
  user: { id: 1, role_code },
  permissions: { menus, actions: [] },
});
// A token whose session check has not run (or is about to be dropped).
const tokenOnly = { token: 't', user: null, permissions: { menus: [], actions: [] } };
const signedOut = { token: '', user: null, permissions: { menus: [], actions: [] } };

const ALL = MENU_ORDER;
const WITHOUT_DASHBOARD = MENU_ORDER.filter((k) => k !== 'dashboard');

describe('decideRoute', () => {
  it.each([
    ['signed out on /login enters', login, signedOut, ALL, { enter: true }],
    [
      'signed in on /login goes to the dashboard',
      login,
      signedIn('owner'),
      ALL,
      { redirect: '/dashboard' },
    ],
    ['signed out on a page goes to /login', page('pond'), signedOut, ALL, { redirect: '/login' }],
    // after a refused session check the store holds no token and no user
    [
      'stale token dropped by the check goes to /login',
      page('dashboard'),
      tokenOnly,
      ALL,
      { redirect: '/login' },
    ],
    ['permitted page enters', page('pond'), signedIn('tech', ['pond']), ALL, { enter: true }],
    ['owner enters any page', page('setting'), signedIn('owner'), ALL, { enter: true }],
    [
      'refused page goes to the first permitted',
      page('dashboard'),
      signedIn('sales', ['about', 'stock']),
      ALL,
      { redirect: '/stock' },
    ],
    [
      'about only lands on /about',
      page('dashboard'),
      signedIn('repair', ['about']),
      ALL,
      { redirect: '/about' },
    ],
    ['"/" goes to the dashboard', home, signedIn('owner'), ALL, { redirect: '/dashboard' }],
    [
      '"/" without a dashboard page: first permitted page',
      home,
      signedIn('tech', ['feed', 'about']),
      WITHOUT_DASHBOARD,
      { redirect: '/feed' },
    ],
    [
      '/login without a dashboard page: first permitted page',
      login,
      signedIn('tech', ['water']),
      WITHOUT_DASHBOARD,
      { redirect: '/water' },
    ],
    [
      'no menu at all: refused page goes to the notice',
      page('dashboard'),
      signedIn('repair', []),
      ALL,
      { redirect: '/no-access' },
    ],
    [
      'no menu at all: /about itself goes to the notice',
      page('about'),
      signedIn('repair', []),
      ALL,
      { redirect: '/no-access' },
    ],
    ['the notice itself enters', noAccess, signedIn('repair', []), ALL, { enter: true }],
    ['the notice needs a session', noAccess, signedOut, ALL, { redirect: '/login' }],
  ])('%s', (_name, to, state, keys, expected) => {
    expect(decideRoute(to, state, keys)).toEqual(expected);
  });

  // Following redirects from any start must settle, never cycle.
  it.each([
    ['stale token', tokenOnly, '/dashboard'],
    ['no menus', signedIn('repair', []), '/'],
    ['about only', signedIn('repair', ['about']), '/login'],
    ['stock and about', signedIn('sales', ['stock', 'about']), '/dashboard'],
  ])('settles for %s', (_name, state, start) => {
    const routes = {
      '/login': login,
      '/': home,
      '/no-access': noAccess,
      ...Object.fromEntries(ALL.map((k) => [`/${k}`, page(k)])),
    };
    // the guard drops a stale token during the check
    const live = state === tokenOnly ? signedOut : state;
    let path = start;
    const seen = new Set();
    for (;;) {
      expect(seen.has(path)).toBe(false);
      seen.add(path);
      const d = decideRoute(routes[path], live, ALL);
      if (d.enter) break;
      path = d.redirect;
    }
    expect(seen.size).toBeLessThan(5);
  });
});

describe('decideRoute on a narrow screen', () => {
  const phone = { path: '/m', meta: { phone: true } };
  const narrow = { narrow: true };
  it.each([
    [
      'a worker opening "/" gets the phone layout',
      home,
      signedIn('worker', ['feed']),
      narrow,
      '/m',
    ],
    ['so does signing in again', login, signedIn('tech', ['water']), narrow, '/m'],
    ['the owner too', home, signedIn('owner'), narrow, '/m'],
    [
      'a role without the daily records stays on the desktop',
      home,
      signedIn('sales', ['harvest']),
      narrow,
      '/dashboard',
    ],
    ['a wide screen stays on the desktop', home, signedIn('worker', ['feed']), {}, '/dashboard'],
    [
      'the phone page refuses a role without them',
      phone,
      signedIn('sales', ['harvest']),
      narrow,
      '/dashboard',
    ],
  ])('%s', (_name, to, state, screen, expected) => {
    expect(decideRoute(to, state, ALL, screen)).toEqual({ redirect: expected });
  });

  it('enters the phone page and any desktop page asked for by name', () => {
    const worker = signedIn('worker', ['feed', 'dashboard']);
    expect(decideRoute(phone, worker, ALL, narrow)).toEqual({ enter: true });
    expect(decideRoute(phone, worker, ALL, {})).toEqual({ enter: true });
    expect(decideRoute(page('dashboard'), worker, ALL, narrow)).toEqual({ enter: true });
  });
});

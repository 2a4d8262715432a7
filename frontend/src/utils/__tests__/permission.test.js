import { describe, expect, it } from 'vitest';
import { menuAllowed, actionAllowed, firstPermittedPathOf } from '../permission.js';
import { MENU_ORDER } from '../../router/table.js';

const session = (role_code, menus = [], actions = []) => ({
  user: { id: 2, name: '测试', role_code },
  permissions: { menus, actions },
});

describe('menu and action predicates', () => {
  it('refuses everything without a signed-in user', () => {
    const state = { user: null, permissions: { menus: ['pond'], actions: ['pond:add'] } };
    expect(menuAllowed(state, 'pond')).toBe(false);
    expect(actionAllowed(state, 'pond:add')).toBe(false);
  });

  it('lets an owner through whatever the stored lists hold', () => {
    const owner = session('owner');
    expect(menuAllowed(owner, 'setting')).toBe(true);
    expect(actionAllowed(owner, 'user:delete')).toBe(true);
  });

  it.each([
    ['exact menu key', session('tech', ['pond']), 'menu', 'pond', true],
    ['missing menu key', session('tech', ['pond']), 'menu', 'batch', false],
    ['menu "*" is no wildcard', session('tech', ['*']), 'menu', 'pond', false],
    [
      'action "*" is no wildcard in the UI',
      session('tech', [], ['*']),
      'action',
      'pond:add',
      false,
    ],
    ['exact action key', session('tech', [], ['pond:add']), 'action', 'pond:add', true],
    [
      'action keys are case-sensitive',
      session('tech', [], ['Pond:add']),
      'action',
      'pond:add',
      false,
    ],
    ['"Owner" is an ordinary role', session('Owner'), 'menu', 'pond', false],
    [
      'lists sent as null',
      { user: { role_code: 'tech' }, permissions: { menus: null } },
      'menu',
      'pond',
      false,
    ],
  ])('%s', (_name, state, kind, key, expected) => {
    const check = kind === 'menu' ? menuAllowed : actionAllowed;
    expect(check(state, key)).toBe(expected);
  });
});

describe('firstPermittedPathOf', () => {
  it.each([
    ['dashboard first for an owner', session('owner'), MENU_ORDER, '/dashboard'],
    ['stock and about only', session('sales', ['about', 'stock']), MENU_ORDER, '/stock'],
    ['about only', session('repair', ['about']), MENU_ORDER, '/about'],
    ['no menu at all', session('repair', []), MENU_ORDER, '/about'],
    ['skips keys without a page', session('owner'), ['pond', 'about'], '/pond'],
    [
      'permitted key whose page is missing',
      session('tech', ['dashboard', 'feed']),
      ['pond', 'about'],
      '/about',
    ],
    ['signed out', { user: null, permissions: { menus: ['pond'] } }, MENU_ORDER, '/about'],
  ])('%s', (_name, state, keys, path) => {
    expect(firstPermittedPathOf(state, keys)).toBe(path);
  });
});

import { describe, expect, it } from 'vitest';
import { buildRoutes } from '../routes.js';
import { availableKeys, pageLoaders } from '../pages.js';

const load = () => Promise.resolve({});

describe('buildRoutes', () => {
  it('gives routes only to the pages that exist, in menu order, with their menu key and title', () => {
    const routes = buildRoutes({ about: load, pond: load, login: load, extra: load });
    const layout = routes.find((r) => r.path === '/');
    const pages = layout.children.filter((c) => c.meta.menu);
    expect(pages.map((c) => [c.path, c.meta.menu, c.meta.title])).toEqual([
      ['pond', 'pond', '塘口管理'],
      ['about', 'about', '关于我们'],
    ]);
    expect(routes.find((r) => r.path === '/login').meta).toEqual({ public: true, title: '登录' });
    expect(layout.children.find((c) => c.path === '').meta).toEqual({ home: true });
    expect(routes.at(-1)).toEqual({ path: '/:pathMatch(.*)*', redirect: '/' });
  });

  it('discovers the pages in src/views', () => {
    expect(Object.keys(pageLoaders)).toEqual(expect.arrayContaining(['login', 'about']));
    expect(availableKeys).toContain('about');
    expect(availableKeys).not.toContain('login');
  });
});

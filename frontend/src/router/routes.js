// Routes built from the fixed table joined with the pages that exist.

import { MENU_ORDER, PAGE_TITLES, LOGIN_PATH, NO_ACCESS_PATH, PHONE_PATH } from './table.js';
import { pageLoaders } from './pages.js';

const MainLayout = () => import('../layouts/MainLayout.vue');
const NoAccess = () => import('../layouts/NoAccess.vue');
const PhoneLayout = () => import('../layouts/PhoneLayout.vue');
// "/" has no page of its own: the guard sends it on before it renders.
const Empty = { render: () => null };

export function buildRoutes(loaders = pageLoaders) {
  const children = MENU_ORDER.filter((key) => key in loaders).map((key) => ({
    path: key,
    name: key,
    component: loaders[key],
    meta: { menu: key, title: PAGE_TITLES[key] },
  }));
  children.push(
    { path: '', name: 'home', component: Empty, meta: { home: true } },
    {
      path: NO_ACCESS_PATH.slice(1),
      name: 'no-access',
      component: NoAccess,
      meta: { title: '暂无权限' },
    },
  );

  const routes = [{ path: '/', component: MainLayout, children }];
  if (loaders.phone) {
    routes.push({
      path: PHONE_PATH,
      component: PhoneLayout,
      children: [
        {
          path: '',
          name: 'phone',
          component: loaders.phone,
          meta: { phone: true, title: '塘口作业' },
        },
      ],
    });
  }
  if (loaders.login) {
    routes.unshift({
      path: LOGIN_PATH,
      name: 'login',
      component: loaders.login,
      meta: { public: true, title: '登录' },
    });
  }
  routes.push({ path: '/:pathMatch(.*)*', redirect: '/' });
  return routes;
}

import { createRouter, createWebHashHistory } from 'vue-router';
import { buildRoutes } from './routes.js';
import { decideRoute } from './guard.js';
import { isNarrowScreen } from './phone.js';
import { availableKeys } from './pages.js';
import { TITLE_SUFFIX } from './table.js';
import { useAuthStore } from '../stores/auth.js';

export function createAppRouter() {
  const router = createRouter({
    history: createWebHashHistory(),
    routes: buildRoutes(),
  });

  router.beforeEach(async (to) => {
    const auth = useAuthStore();
    if (!to.meta.public && auth.token) await auth.loadSession();
    const decision = decideRoute(to, auth, availableKeys, { narrow: isNarrowScreen() });
    if (decision.redirect && decision.redirect !== to.path) {
      return { path: decision.redirect, replace: true };
    }
    if (to.meta.title) document.title = to.meta.title + TITLE_SUFFIX;
    return true;
  });

  return router;
}

// When the phone layout opens: on a narrow screen, for an account that
// keeps the daily records (feedings or water readings). Everything else
// stays on the desktop pages.

import { menuAllowed, firstPermittedPath } from '../utils/permission.js';
import { useAuthStore } from '../stores/auth.js';
import { PHONE_PATH } from './table.js';

// Phones held upright are 360–414 px wide; tablets and PCs are wider.
export const NARROW_QUERY = '(max-width: 767px)';
const PHONE_MENUS = ['feed', 'water'];

export function phoneAllowed(state) {
  return PHONE_MENUS.some((key) => menuAllowed(state, key));
}

export function isNarrowScreen() {
  return typeof window.matchMedia === 'function' && window.matchMedia(NARROW_QUERY).matches;
}

// Where signing in leads: the phone layout on a narrow screen when the
// account may use it, else the first permitted desktop page.
export function startPath() {
  return isNarrowScreen() && phoneAllowed(useAuthStore()) ? PHONE_PATH : firstPermittedPath();
}

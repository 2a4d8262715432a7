// Menu and action predicates. The pure forms take the session state
// ({user, permissions}); the short forms read the live session store.
// The server checks every request again: these only hide what cannot be used.

import { useAuthStore } from '../stores/auth.js';
import { MENU_ORDER } from '../router/table.js';
import { availableKeys } from '../router/pages.js';

function allowed(state, list, key) {
  const user = state?.user;
  if (!user) return false;
  if (user.role_code === 'owner') return true;
  const keys = state.permissions?.[list];
  return Array.isArray(keys) && keys.includes(key);
}

// Keys compare exactly; "*" has no meaning here (owners pass by role).
export function menuAllowed(state, key) {
  return allowed(state, 'menus', key);
}

export function actionAllowed(state, key) {
  return allowed(state, 'actions', key);
}

// "/" + the first key in menu order that the user may open, skipping keys
// that are not in `keys` (pages that do not exist); "/about" when none is.
export function firstPermittedPathOf(state, keys = MENU_ORDER) {
  const present = new Set(keys);
  const key = MENU_ORDER.find((k) => present.has(k) && menuAllowed(state, k));
  return key ? `/${key}` : '/about';
}

export function hasMenu(key) {
  return menuAllowed(useAuthStore(), key);
}

export function hasAction(key) {
  return actionAllowed(useAuthStore(), key);
}

export function firstPermittedPath() {
  return firstPermittedPathOf(useAuthStore(), availableKeys);
}

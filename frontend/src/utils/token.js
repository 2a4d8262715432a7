// The session token in the browser view's local storage. Cleared means the
// key is removed, never set to an empty text.

export const TOKEN_KEY = 'tidemarsh_token';

function storage() {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null; // storage refused (privacy mode): behave as signed out
  }
}

export function readToken() {
  return storage()?.getItem(TOKEN_KEY) || '';
}

export function writeToken(token) {
  const s = storage();
  if (!s) return;
  if (token) s.setItem(TOKEN_KEY, token);
  else s.removeItem(TOKEN_KEY);
}

export function removeToken() {
  storage()?.removeItem(TOKEN_KEY);
}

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

// Why the session ended, for the sign-in page to say ("数据已从备份恢复，请
// 重新登录"): kept for this window only, until the next sign-in.
export const NOTICE_KEY = 'tidemarsh_signin_notice';

function windowStorage() {
  try {
    return typeof window !== 'undefined' ? window.sessionStorage : null;
  } catch {
    return null;
  }
}

export function readSignInNotice() {
  return windowStorage()?.getItem(NOTICE_KEY) || '';
}

export function writeSignInNotice(text) {
  if (text) windowStorage()?.setItem(NOTICE_KEY, text);
  else windowStorage()?.removeItem(NOTICE_KEY);
}

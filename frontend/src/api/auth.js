// Sessions and the public farm information. None of these calls shows its
// failure: the sign-in page shows its own error line, a refused session
// check simply leads to the sign-in page, a sign-out ends the local session
// regardless, and a missing farm name leaves the header without one.

import { apiGet, apiPost } from './client.js';

const SILENT = { silent: true };

// Signs in; resolves to {token, user, permissions}.
export function login(username, password) {
  return apiPost('/auth/login', { username, password }, SILENT);
}

// The session's fresh account: {user, permissions, version}.
export function fetchMe() {
  return apiGet('/auth/me', undefined, SILENT);
}

// Ends the current session on the server.
export function logout() {
  return apiPost('/auth/logout', undefined, SILENT);
}

// Changes the signed-in user's own password (a refusal is shown).
export function changePassword(oldPassword, newPassword) {
  return apiPost('/auth/password', { old_password: oldPassword, new_password: newPassword });
}

// Needs no session: {version, farm_name, product, initial_password}.
export function fetchPublicInfo() {
  return apiGet('/public/info', undefined, SILENT);
}

// The farm name for headers, or "" when it cannot be read.
export async function fetchFarmName() {
  try {
    const info = await fetchPublicInfo();
    return typeof info?.farm_name === 'string' ? info.farm_name : '';
  } catch {
    return '';
  }
}

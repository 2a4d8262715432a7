// Sessions and the public farm information.

import { apiGet, apiPost } from './client.js';

// Signs in; resolves to {token, user, permissions}.
export function login(username, password) {
  return apiPost('/auth/login', { username, password });
}

// The session's fresh account: {user, permissions, version}.
export function fetchMe() {
  return apiGet('/auth/me');
}

// Ends the current session on the server.
export function logout() {
  return apiPost('/auth/logout');
}

// Changes the signed-in user's own password.
export function changePassword(oldPassword, newPassword) {
  return apiPost('/auth/password', { old_password: oldPassword, new_password: newPassword });
}

// Needs no session: {version, farm_name, product, initial_password}.
export function fetchPublicInfo() {
  return apiGet('/public/info');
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

// Administration: accounts, roles, farm profile, business parameters and
// database backups.

import { apiDelete, apiGet, apiPost, apiPut, apiSave, itemPath, listOf } from './client.js';

const USERS = '/users';

// Every account (not paged). Resolves to the list.
export async function listUsers() {
  return listOf(await apiGet(USERS));
}

// Adds an account (no id) or saves an edited one.
export function saveUser(form) {
  return apiSave(USERS, form.id, { ...form });
}

export function deleteUser(id) {
  return apiDelete(itemPath(USERS, id));
}

export function resetUserPassword(id, password) {
  return apiPost(`${itemPath(USERS, id)}/reset-password`, { password });
}

// The roles with their menus and actions, and the two catalogues:
// {roles, menus, actions}, each a list.
export async function listRoles() {
  const data = await apiGet('/roles');
  return {
    roles: listOf(data),
    menus: Array.isArray(data?.menus) ? data.menus : [],
    actions: Array.isArray(data?.actions) ? data.actions : [],
  };
}

export function saveRolePermissions(code, menus, actions) {
  return apiPut(itemPath('/roles', code), { menus, actions });
}

// The farm row, or null.
export function getFarm({ silent } = {}) {
  return apiGet('/farm', undefined, { silent });
}

// Saves the farm profile; the name is sent trimmed, an emptied area as 0.
export function saveFarm(farm) {
  const name = typeof farm.name === 'string' ? farm.name.trim() : farm.name;
  return apiPut('/farm', { ...farm, name, area: Number(farm.area) || 0 });
}

// {key: value text} of every parameter.
export function getConfigs({ silent } = {}) {
  return apiGet('/configs', undefined, { silent });
}

// The body "保存业务参数" sends: every key the server returned plus any of
// the known ones, each as text.
export function configBody(values) {
  const out = {};
  for (const [key, value] of Object.entries(values || {}))
    out[key] = value == null ? '' : String(value);
  return out;
}

export function saveConfigs(values) {
  return apiPut('/configs', configBody(values));
}

// The feeding-rate table: the list of {id, species, temp_min, temp_max,
// weight_min, weight_max, rate, is_default}.
export async function getFeedRates({ silent } = {}) {
  return listOf(await apiGet('/feed-rates', undefined, { silent }));
}

// Replaces the whole table with `rows`.
export function saveFeedRates(rows) {
  return apiPut('/feed-rates', {
    list: rows.map((r) => ({
      id: r.id || 0,
      species: String(r.species ?? ''),
      temp_min: Number(r.temp_min ?? 0),
      temp_max: Number(r.temp_max ?? 0),
      weight_min: Number(r.weight_min ?? 0),
      weight_max: Number(r.weight_max ?? 0),
      rate: Number(r.rate ?? 0),
    })),
  });
}

// Backups, newest first.
export async function listBackups() {
  return listOf(await apiGet('/backups'));
}

// The new backup's {id, file_path, size, sha256, created_at}.
export function createBackup() {
  return apiPost('/backup/create', {});
}

export function restoreBackup(id, password) {
  return apiPost('/backup/restore', { id, password });
}

// Server mode: {enabled, port} as stored, what runs now (running,
// running_port, error, restart_needed), the addresses to open with their QR
// codes ({url, qr_path, qr_size}) and the certificate ({fingerprint, subject,
// not_before, not_after, alt_names, own}, or null).
export function getLan({ silent } = {}) {
  return apiGet('/system/lan', undefined, { silent });
}

// Saves whether server mode is on and its port; taken at the next start.
export function saveLan({ enabled, port }) {
  return apiPut('/system/lan', { enabled: Boolean(enabled), port: Number(port) || 0 });
}

// Installs the farm's own certificate chain and key (PEM text).
export function installLanCertificate({ cert_pem, key_pem }) {
  return apiPost('/system/lan/certificate', { cert_pem, key_pem });
}

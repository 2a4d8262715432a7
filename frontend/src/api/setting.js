// Administration: accounts, roles, dictionaries, farm profile, business
// parameters and database backups.

import { apiGet, apiPost, apiPut } from './client.js';

export const USERS_PATH = '/users';
export const DICTS_PATH = '/dicts';

// {list, total} of every account (not paged).
export function listUsers() {
  return apiGet('/users');
}

export function resetUserPassword(id, password) {
  return apiPost(`/users/${encodeURIComponent(id)}/reset-password`, { password });
}

// {list: roles with menus/actions, menus: catalogue, actions: catalogue}.
export function listRoles() {
  return apiGet('/roles');
}

export function saveRolePermissions(code, menus, actions) {
  return apiPut(`/roles/${encodeURIComponent(code)}`, { menus, actions });
}

// Entries of one type, inactive ones included.
export async function listDictEntries(type) {
  const data = await apiGet('/dicts', { type });
  return Array.isArray(data?.list) ? data.list : [];
}

// The farm row, or null.
export function getFarm() {
  return apiGet('/farm');
}

export function saveFarm(farm) {
  return apiPut('/farm', farm);
}

// {key: value text} of every parameter.
export function getConfigs() {
  return apiGet('/configs');
}

export function saveConfigs(values) {
  return apiPut('/configs', values);
}

// Backups, newest first.
export async function listBackups() {
  const data = await apiGet('/backups');
  return Array.isArray(data?.list) ? data.list : [];
}

// The new backup's {id, file_path, size, sha256, created_at}.
export function createBackup() {
  return apiPost('/backup/create', {});
}

export function restoreBackup(id, password) {
  return apiPost('/backup/restore', { id, password });
}

// Ponds for the account form's data-range select: {label "pond_no name",
// value id, name}.
export async function listPondChoices() {
  const data = await apiGet('/ponds/options');
  const list = Array.isArray(data?.list) ? data.list : [];
  return list.map((p) => ({ label: `${p.pond_no} ${p.name}`, value: p.id, name: p.name }));
}

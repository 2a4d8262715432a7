// The one HTTP client of the UI. Every call goes through apiRequest, which
// adds the bearer token, unwraps the {code, message, data} envelope and turns
// every failure into an ApiError. The failure is shown here, once, as an
// error toast, and then rejected, so a caller only decides what happens next
// (stop, keep the dialog open, keep the old rows). A caller whose failure
// must not be shown (a background load, the sign-in page with its own error
// line) passes `silent: true`.

import { ElMessage } from 'element-plus';
import { getApiBase } from '../native/bridge.js';
import { readToken, removeToken, writeSignInNotice } from '../utils/token.js';

export const UNAUTHORIZED_EVENT = 'tidemarsh:unauthorized';
// The 401 code of a session ended because the data was restored from a
// backup: every holder is told so on the sign-in page.
export const CODE_DATA_RESTORED = 'DATA_RESTORED';
export const MSG_DATA_RESTORED = '数据已从备份恢复，请重新登录';
export const MSG_NO_CONNECTION = '无法连接本地服务，请重新启动软件';
export const MSG_FAILED = '操作失败，请稍后重试';
const SAME_ORIGIN_BASE = '/api';

export class ApiError extends Error {
  constructor(message, { status = 0, code = '' } = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
    // Set once the message has been shown; see showError.
    this.shown = false;
  }
}

// Shows an error toast with the error's message (`fallback` without one),
// unless that error has been shown already. The request layer calls it for
// every failure that is not silent; the helpers that run a caller's function
// (useSubmit, useListPage, confirmDelete, exportRows) call it too, so an
// error from outside the request layer is shown as well, and none twice.
export function showError(error, fallback = MSG_FAILED) {
  if (error && typeof error === 'object') {
    if (error.shown) return;
    error.shown = true;
  }
  const message = typeof error?.message === 'string' && error.message ? error.message : fallback;
  ElMessage.error(message);
}

let rememberedBase = '';

// The base every API path is appended to. A base from the bridge is kept for
// the page's life; the same-origin fallback is not, so a bridge that was not
// ready yet is asked again on the next request.
export async function resolveApiBase() {
  if (rememberedBase) return rememberedBase;
  let fromBridge = '';
  try {
    fromBridge = (await getApiBase()).replace(/\/+$/, '');
  } catch {
    fromBridge = '';
  }
  if (!fromBridge) return SAME_ORIGIN_BASE;
  rememberedBase = `${fromBridge}/api`;
  return rememberedBase;
}

// Test hook: forget the remembered base.
export function forgetApiBase() {
  rememberedBase = '';
}

// URL-encodes an object of parameters. Keys whose value is undefined, null
// or "" are left out, so an emptied filter means "no filter".
export function buildQuery(params) {
  if (!params) return '';
  const parts = [];
  for (const [key, value] of Object.entries(params)) {
    if (value === undefined || value === null || value === '') continue;
    parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  }
  return parts.length ? `?${parts.join('&')}` : '';
}

async function readJson(response) {
  try {
    const text = await response.text();
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function messageOf(answer) {
  const m = answer && typeof answer === 'object' ? answer.message : '';
  return typeof m === 'string' && m ? m : MSG_FAILED;
}

// Sends one request and resolves to the envelope's data (null without an
// answer body). options: method ("GET"), body (sent as JSON when given),
// raw (a Blob or bytes sent as they are, instead of body), query (object of
// parameters appended to the path), silent (true: reject without showing
// the failure), idempotencyKey (sent as the Idempotency-Key header: the
// server answers a POST sent again under the same key with its first
// answer instead of saving twice).
export async function apiRequest(path, options = {}) {
  const { silent = false } = options;
  try {
    return await send(path, options);
  } catch (e) {
    if (!silent) showError(e);
    throw e;
  }
}

async function send(path, { method = 'GET', body, raw, query, idempotencyKey }) {
  const url = (await resolveApiBase()) + path + buildQuery(query);
  const headers = {};
  const token = readToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  if (idempotencyKey) headers['Idempotency-Key'] = idempotencyKey;
  const init = { method, headers };
  if (raw !== undefined) {
    headers['Content-Type'] = 'application/octet-stream';
    init.body = raw;
  } else if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }

  let response;
  try {
    response = await fetch(url, init);
  } catch {
    throw new ApiError(MSG_NO_CONNECTION);
  }

  const answer = await readJson(response);
  if (!response.ok) {
    if (response.status === 401) {
      removeToken();
      if (answer?.code === CODE_DATA_RESTORED) writeSignInNotice(messageOf(answer));
      window.dispatchEvent(new Event(UNAUTHORIZED_EVENT));
    }
    throw new ApiError(messageOf(answer), { status: response.status, code: answer?.code || '' });
  }
  if (answer && answer.code !== undefined && answer.code !== null && answer.code !== 0) {
    throw new ApiError(messageOf(answer), { status: response.status, code: String(answer.code) });
  }
  return answer && 'data' in answer ? answer.data : null;
}

// The shorthands below take the same `{ silent }` as their last argument.

export function apiGet(path, query, { silent } = {}) {
  return apiRequest(path, { query, silent });
}

export function apiPost(path, body, { silent } = {}) {
  return apiRequest(path, { method: 'POST', body, silent });
}

export function apiPut(path, body, { silent } = {}) {
  return apiRequest(path, { method: 'PUT', body, silent });
}

export function apiDelete(path, { silent } = {}) {
  return apiRequest(path, { method: 'DELETE', silent });
}

// "path/id" with the id encoded.
export function itemPath(path, id) {
  return `${path}/${encodeURIComponent(id)}`;
}

function hasId(id) {
  return id !== undefined && id !== null && id !== '';
}

// Saves one record of a collection: POST path without an id, PUT path/id
// with one.
export function apiSave(path, id, body) {
  return hasId(id) ? apiPut(itemPath(path, id), body) : apiPost(path, body);
}

// The `list` of a list answer; [] when the answer holds none.
export function listOf(data) {
  return Array.isArray(data?.list) ? data.list : [];
}

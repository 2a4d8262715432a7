// The one HTTP client of the UI. Every call goes through apiRequest, which
// adds the bearer token, unwraps the {code, message, data} envelope and turns
// every failure into an ApiError whose message can be shown as it is.

import { getApiBase } from '../native/bridge.js';
import { readToken, removeToken } from '../utils/token.js';

export const UNAUTHORIZED_EVENT = 'tidemarsh:unauthorized';
export const MSG_NO_CONNECTION = '无法连接本地服务，请重新启动软件';
export const MSG_FAILED = '操作失败，请稍后重试';
const SAME_ORIGIN_BASE = '/api';

export class ApiError extends Error {
  constructor(message, { status = 0, code = '' } = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
  }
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
// query (object of parameters appended to the path).
export async function apiRequest(path, options = {}) {
  const { method = 'GET', body, query } = options;
  const url = (await resolveApiBase()) + path + buildQuery(query);
  const headers = {};
  const token = readToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers };
  if (body !== undefined) {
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
      window.dispatchEvent(new Event(UNAUTHORIZED_EVENT));
    }
    throw new ApiError(messageOf(answer), { status: response.status, code: answer?.code || '' });
  }
  if (answer && answer.code !== undefined && answer.code !== null && answer.code !== 0) {
    throw new ApiError(messageOf(answer), { status: response.status, code: String(answer.code) });
  }
  return answer && 'data' in answer ? answer.data : null;
}

export function apiGet(path, query) {
  return apiRequest(path, { query });
}

export function apiPost(path, body) {
  return apiRequest(path, { method: 'POST', body });
}

export function apiPut(path, body) {
  return apiRequest(path, { method: 'PUT', body });
}

export function apiDelete(path) {
  return apiRequest(path, { method: 'DELETE' });
}

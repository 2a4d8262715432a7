// Devices and their service records.

import { apiGet, apiPost } from './client.js';

export const DEVICE_PATH = '/devices';

// One page of devices under the filters: {list, total, summary: {all, repair}}.
export function listDevices(params) {
  return apiGet(DEVICE_PATH, params);
}

// Every service record of the device, newest first. Resolves to the list.
export async function listDeviceServices(id) {
  const data = await apiGet(`${DEVICE_PATH}/${encodeURIComponent(id)}/services`);
  return Array.isArray(data?.list) ? data.list : [];
}

// Records an inspection, servicing or repair:
// {service_type, service_date, content, parts, cost}.
export function createDeviceService(id, body) {
  return apiPost(`${DEVICE_PATH}/${encodeURIComponent(id)}/services`, body);
}

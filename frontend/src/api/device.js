// Devices and their service records.

import { apiDelete, apiGet, apiPost, apiSave, itemPath, listOf } from './client.js';

const DEVICES = '/devices';

// One page of devices under the filters: {list, total, summary: {all, repair}}.
export function listDevices(params) {
  return apiGet(DEVICES, params);
}

// The device form as the server wants it: no pond is sent as 0, cleared
// dates and numbers as their empty values.
export function deviceBody(form) {
  return {
    ...form,
    pond_id: form.pond_id || 0,
    start_date: form.start_date || '',
    next_service: form.next_service || '',
    run_hours: form.run_hours ?? 0,
    service_cycle: form.service_cycle ?? 0,
  };
}

// Registers a device (no id) or saves an edited one.
export function saveDevice(form) {
  return apiSave(DEVICES, form.id, deviceBody(form));
}

export function deleteDevice(id) {
  return apiDelete(itemPath(DEVICES, id));
}

// Every service record of the device, newest first. Resolves to the list.
export async function listDeviceServices(id, { silent } = {}) {
  return listOf(await apiGet(`${itemPath(DEVICES, id)}/services`, undefined, { silent }));
}

// Records an inspection, servicing or repair from the form
// {service_type, service_date, content, parts, cost}.
export function createDeviceService(id, form) {
  return apiPost(`${itemPath(DEVICES, id)}/services`, {
    service_type: form.service_type,
    service_date: form.service_date,
    content: form.content,
    parts: form.parts,
    cost: form.cost ?? 0,
  });
}

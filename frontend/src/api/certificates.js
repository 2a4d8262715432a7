// Certificates of sales (承诺达标合格证): the draft of an order, issue, void,
// the kept list and one certificate for printing.

import { apiGet, apiPost, itemPath } from './client.js';

const CERTIFICATES = '/certificates';
export const BASIS_SEPARATOR = '、';

// A basis text ("自我承诺、委托检测") as the list a checkbox group holds.
export function basisList(text) {
  return String(text ?? '')
    .split(BASIS_SEPARATOR)
    .map((s) => s.trim())
    .filter(Boolean);
}

// The list back as the text the server stores.
export function basisText(list) {
  return (Array.isArray(list) ? list : []).join(BASIS_SEPARATOR);
}

// The order's draft: every element pre-filled, `basis` as a list. Refused
// like issuing (deleted order, certificate in force, withdrawal period).
export async function getCertificateDraft(harvestId) {
  const d = await apiGet(`${itemPath('/harvests', harvestId)}/certificate-draft`);
  return { ...d, basis: basisList(d?.basis) };
}

// The form as the server wants it; resolves to the issued certificate.
export function certificateBody(form) {
  return {
    harvest_id: form.harvest_id || 0,
    product: form.product || '',
    weight: Number(form.weight) || 0,
    origin: form.origin || '',
    producer: form.producer || '',
    contact: form.contact || '',
    buyer: form.buyer || '',
    basis: basisText(form.basis),
    test_report_no: form.test_report_no || '',
  };
}

export function issueCertificate(form) {
  return apiPost(CERTIFICATES, certificateBody(form));
}

// One page of the kept certificates: {list, total}. params: date_from,
// date_to, batch_no, buyer, keyword, status, page, pageSize.
export function listCertificates(params) {
  return apiGet(CERTIFICATES, params);
}

// One certificate with its QR code (qr_size, qr_path) for printing.
export function getCertificate(id) {
  return apiGet(itemPath(CERTIFICATES, id));
}

export function voidCertificate(id, reason) {
  return apiPost(`${itemPath(CERTIFICATES, id)}/void`, { reason });
}

// Helpers of the pond, batch, stock and feeding browser tests: API set-up
// as the administrator and the Element Plus form gestures a user makes.

import assert from 'node:assert/strict';
import { ADMIN_PASSWORD } from './harness.mjs';

export async function apiAs(baseURL, token, method, path, body) {
  const res = await fetch(`${baseURL}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json().catch(() => null);
  return { status: res.status, answer };
}

export async function signInToken(baseURL, username = 'admin', password = ADMIN_PASSWORD) {
  const res = await fetch(`${baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password }),
  });
  const answer = await res.json();
  assert.equal(res.status, 200, JSON.stringify(answer));
  return answer.data.token;
}

// The pages offer dictionary entries and export through routes that live
// with the settings module; without them these flows cannot run.
export async function hasSettingsRoutes(baseURL, token) {
  const dicts = await apiAs(baseURL, token, 'GET', '/dicts?type=species&active=1');
  const exp = await apiAs(baseURL, token, 'POST', '/export/table', {});
  return dicts.status === 200 && exp.status !== 404;
}

export async function signInAs(page, baseURL, username, password) {
  await page.goto(`${baseURL}/#/login`);
  await page.getByPlaceholder('请输入账号').fill(username);
  await page.getByPlaceholder('请输入密码').fill(password);
  await page.getByRole('button', { name: '登 录' }).click();
  await page.locator('.layout').waitFor();
}

export function dialog(page, title) {
  return page.getByRole('dialog', { name: title });
}

// The form item whose label is exactly `label`.
export function field(scope, label) {
  return scope.locator('.el-form-item').filter({
    has: scope.page().locator('.el-form-item__label').getByText(label, { exact: true }),
  });
}

export async function fillText(scope, label, value) {
  const input = field(scope, label).locator('input, textarea').first();
  await input.fill(String(value));
  await input.blur();
}

// Types into a number field and leaves it, as a user does.
export async function fillNumber(scope, label, value) {
  const input = field(scope, label).locator('input').first();
  await input.fill(String(value));
  await input.blur();
}

// Opens the select of the field and picks the option shown as `option`.
export async function pick(scope, label, option) {
  await field(scope, label).locator('.el-select__wrapper').click();
  await scope
    .page()
    .locator('.el-select-dropdown:visible')
    .getByRole('option', { name: option, exact: true })
    .click();
}

// Types a new value into a select that accepts one, and confirms it.
export async function typeIntoSelect(scope, label, text) {
  const box = field(scope, label);
  await box.locator('.el-select__wrapper').click();
  await box.locator('input').fill(text);
  await box.locator('input').press('Enter');
}

// The table row (of the page's main list) that shows `text`.
export function row(page, text) {
  return page
    .locator('.paged-table .el-table__body-wrapper tr.el-table__row')
    .filter({ hasText: text });
}

// A row's cell under the column titled `label` (fixed columns excluded).
export async function cell(page, rowLocator, label) {
  const headers = await page
    .locator('.paged-table .el-table__header-wrapper th .cell')
    .evaluateAll((els) => els.map((e) => e.textContent.trim()));
  const index = headers.indexOf(label);
  assert.ok(index >= 0, `no column ${label} in ${headers}`);
  return (await rowLocator.locator('td').nth(index).innerText()).trim();
}

// Clicks a row's action link.
export async function rowAction(page, text, action) {
  await row(page, text).getByRole('button', { name: action, exact: true }).first().click();
}

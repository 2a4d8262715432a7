// Menus and landing pages for roles other than the owner. The roles and
// accounts are set up through the API as the administrator.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, screenshot, signInThroughForm, ADMIN_PASSWORD } from './harness.mjs';

let app;
let adminToken;

async function api(method, path, body) {
  const res = await fetch(`${app.baseURL}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${adminToken}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  assert.equal(res.status, 200, `${method} ${path}: ${JSON.stringify(answer)}`);
  return answer.data;
}

before(async () => {
  app = await startApp();
  const res = await fetch(`${app.baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: ADMIN_PASSWORD }),
  });
  adminToken = (await res.json()).data.token;
  await api('PUT', '/roles/sales', { menus: ['stock', 'about'], actions: [] });
  await api('PUT', '/roles/repair', { menus: [], actions: ['*'] });
  await api('POST', '/users', {
    username: 'stock_user',
    password: '123456',
    name: '库管小李',
    role_code: 'sales',
    phone: '',
    pond_ids: [],
  });
  await api('POST', '/users', {
    username: 'idle_user',
    password: '123456',
    name: '闲置账号',
    role_code: 'repair',
    phone: '',
    pond_ids: [],
  });
});
after(async () => {
  await app?.stop();
});

async function signInAs(page, username) {
  await page.goto(`${app.baseURL}/#/login`);
  await page.getByPlaceholder('请输入账号').fill(username);
  await page.getByPlaceholder('请输入密码').fill('123456');
  await page.getByRole('button', { name: '登 录' }).click();
  await page.locator('.layout').waitFor();
}

const hashPath = (page) => new URL(page.url()).hash.replace(/^#/, '');

it('a role with stock and about sees only those menus and lands on the first', async () => {
  const page = await app.newPage();
  await signInAs(page, 'stock_user');
  const keys = await page
    .locator('.side-menu__item')
    .evaluateAll((els) => els.map((e) => e.dataset.menu));
  assert.ok(
    keys.length >= 1 && keys.every((k) => k === 'stock' || k === 'about'),
    `menus: ${keys}`,
  );
  assert.equal(hashPath(page), `/${keys[0]}`);
  assert.equal((await page.locator('.user-block__name').textContent()).trim(), '库管小李');

  // a page the role may not open sends it back to its first page
  await page.goto(`${app.baseURL}/#/setting`);
  await page.waitForURL((u) => u.hash === `#/${keys[0]}`);
  await page.context().close();
});

it('a role without any menu gets the empty layout with a notice, and can sign out', async () => {
  const page = await app.newPage();
  await signInAs(page, 'idle_user');
  await page.getByText('当前账号未分配任何菜单权限').waitFor();
  assert.equal(hashPath(page), '/no-access');
  assert.equal(await page.locator('.side-menu__item').count(), 0);
  await page.locator('.el-message').last().waitFor({ state: 'detached' });
  await screenshot(page, 'no-access-1440x900');

  await page.goto(`${app.baseURL}/#/about`);
  await page.waitForURL((u) => u.hash === '#/no-access');

  await page.locator('.topbar__user').click();
  await page.getByRole('menuitem', { name: '退出登录' }).click();
  await page.getByRole('button', { name: '登 录' }).waitFor();
  await page.context().close();
});

it('the owner still sees every page that exists', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  assert.ok((await page.locator('.side-menu__item[data-menu="about"]').count()) === 1);
  await page.context().close();
});

// Sign-in, the stale-token path and sign-out against the real program.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  startApp,
  screenshot,
  signInThroughForm,
  expectToast,
  ADMIN_PASSWORD,
} from './harness.mjs';

const TOKEN_KEY = 'tidemarsh_token';
let app;

before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.stop();
});

const hashPath = (page) => new URL(page.url()).hash.replace(/^#/, '');
const storedToken = (page) => page.evaluate((k) => localStorage.getItem(k), TOKEN_KEY);

describe('sign-in', () => {
  it('refuses a wrong password, then lands in the layout with the right one', async () => {
    const page = await app.newPage();
    await page.goto(`${app.baseURL}/`);
    await page.getByRole('button', { name: '登 录' }).waitFor();
    assert.equal(hashPath(page), '/login');
    assert.equal(await page.getByPlaceholder('请输入账号').inputValue(), 'admin');

    await page.getByPlaceholder('请输入密码').fill('wrong-password');
    await page.keyboard.press('Enter');
    await expectToast(page, 'error', '账号或密码错误');
    assert.equal(hashPath(page), '/login');
    assert.equal(await storedToken(page), null);

    await page.getByPlaceholder('请输入密码').fill(ADMIN_PASSWORD);
    await page.getByRole('button', { name: '登 录' }).click();
    await page.locator('.layout').waitFor();
    await expectToast(page, 'success', '登录成功');
    assert.match(await storedToken(page), /^[0-9a-f]{64}$/);

    // the highlighted menu item is the page shown, and the title follows it
    const active = page.locator('.side-menu__item.is-active');
    assert.equal(await active.count(), 1);
    assert.equal(`/${await active.getAttribute('data-menu')}`, hashPath(page));
    const label = (await active.textContent()).trim();
    assert.equal((await page.locator('.topbar__page').textContent()).trim(), label);
    assert.equal(await page.title(), `${label} - 潮田宝 Tidemarsh`);
    await page.context().close();
  });

  it('an owner sees every menu group whose pages exist, and the farm name', async () => {
    const page = await app.newPage();
    await signInThroughForm(page, app.baseURL);
    await page.locator('.side-menu__item', { hasText: '关于我们' }).waitFor();
    assert.ok((await page.locator('.side-menu__title', { hasText: '系统管理' }).count()) === 1);
    const farm = page.locator('.topbar__farm');
    await farm.waitFor();
    assert.ok((await farm.textContent()).trim().length > 0);
    await page.context().close();
  });

  it('a signed-in user opening /login is taken into the layout', async () => {
    const page = await app.newPage();
    await signInThroughForm(page, app.baseURL);
    await page.goto(`${app.baseURL}/#/login`);
    await page.locator('.layout').waitFor();
    assert.notEqual(hashPath(page), '/login');
    await page.context().close();
  });
});

describe('stale token', () => {
  it('lands on /login with the key removed and stays there', async () => {
    const page = await app.newPage();
    await page.goto(`${app.baseURL}/#/login`);
    await page.getByRole('button', { name: '登 录' }).waitFor();
    await page.evaluate((k) => localStorage.setItem(k, 'f'.repeat(64)), TOKEN_KEY);

    const checks = [];
    page.on('response', (r) => {
      if (r.url().endsWith('/api/auth/me')) checks.push(r.status());
    });
    const hashes = [];
    page.on('framenavigated', (frame) => {
      if (frame === page.mainFrame()) hashes.push(hashPath(page));
    });
    // a full load (not a hash change) so the page starts with the stored token
    await page.goto(`${app.baseURL}/?restart=1#/about`);
    await page.getByRole('button', { name: '登 录' }).waitFor();
    await page.waitForLoadState('networkidle');

    assert.deepEqual(checks, [401]);
    assert.equal(hashPath(page), '/login');
    assert.equal(await storedToken(page), null);
    assert.equal(await page.locator('.layout').count(), 0);
    // once on /login it never leaves again
    const first = hashes.indexOf('/login');
    assert.ok(
      first >= 0 && hashes.slice(first).every((h) => h === '/login'),
      `navigations: ${hashes.join(' ')}`,
    );
    assert.ok(hashes.length < 6, `navigations: ${hashes.join(' ')}`);
    await page.context().close();
  });
});

describe('session ended elsewhere', () => {
  it('a 401 answer while in the layout returns to /login', async () => {
    const page = await app.newPage();
    await signInThroughForm(page, app.baseURL);
    const token = await storedToken(page);
    // end the session behind the page's back
    const res = await fetch(`${app.baseURL}/api/auth/logout`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
    });
    assert.equal(res.status, 200);

    await page.locator('.topbar__user').click();
    await page.getByRole('menuitem', { name: '修改密码' }).click();
    const dialog = page.getByRole('dialog', { name: '修改登录密码' });
    await dialog.getByPlaceholder('请输入原密码').fill(ADMIN_PASSWORD);
    await dialog.getByPlaceholder('不少于 6 位').fill('abcdef');
    await dialog.getByPlaceholder('请再次输入新密码').fill('abcdef');
    await dialog.getByRole('button', { name: '确认修改' }).click();

    await page.getByRole('button', { name: '登 录' }).waitFor();
    assert.equal(hashPath(page), '/login');
    assert.equal(await storedToken(page), null);
    await page.context().close();
  });
});

describe('sign-out', () => {
  it('ends the session and guards the pages again', async () => {
    const page = await app.newPage();
    await signInThroughForm(page, app.baseURL);
    const token = await storedToken(page);
    await page.locator('.topbar__user').click();
    await page.getByRole('menuitem', { name: '退出登录' }).click();
    await page.getByRole('button', { name: '登 录' }).waitFor();
    assert.equal(hashPath(page), '/login');
    assert.equal(await storedToken(page), null);

    // the server forgot the token too
    const status = await page.evaluate(
      async (t) =>
        (await fetch('/api/auth/me', { headers: { Authorization: `Bearer ${t}` } })).status,
      token,
    );
    assert.equal(status, 401);

    // a full load (not a hash change) so the page starts with the stored token
    await page.goto(`${app.baseURL}/?restart=1#/about`);
    await page.getByRole('button', { name: '登 录' }).waitFor();
    assert.equal(hashPath(page), '/login');
    await page.context().close();
  });
});

describe('screenshots', () => {
  for (const viewport of [
    { width: 1440, height: 900 },
    { width: 1180, height: 720 },
  ]) {
    const size = `${viewport.width}x${viewport.height}`;
    it(`sign-in page and layout at ${size}`, async () => {
      const page = await app.newPage(viewport);
      await page.goto(`${app.baseURL}/#/login`);
      await page.getByRole('button', { name: '登 录' }).waitFor();
      await page.waitForLoadState('networkidle');
      await screenshot(page, `login-${size}`);
      // no horizontal overflow of the page
      assert.ok(
        await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
      );

      await signInThroughForm(page, app.baseURL);
      await page.waitForLoadState('networkidle');
      await page.locator('.el-message').last().waitFor({ state: 'detached' });
      await screenshot(page, `layout-${size}`);
      assert.ok(
        await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
      );
      await page.context().close();
    });
  }
});

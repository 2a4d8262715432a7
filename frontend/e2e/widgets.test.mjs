// The widget kit as the built program delivers it: the sign-in page loads
// only its own widgets, and every page still finds each Element Plus widget,
// each icon named by a string, the theme colours and the Chinese texts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { signInThroughForm, startApp } from './harness.mjs';

const PRIMARY = 'rgb(22, 119, 255)'; // the theme's primary, over Element Plus's own
// Well above what the sign-in page needs, far below the whole widget library.
const SIGN_IN_BUDGET = 500_000;

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.stop();
});

// Counts the page's requests in flight, so a test can wait until the page
// has its data and has rendered it.
function trackRequests(page) {
  let pending = 0;
  page.on('request', () => pending++);
  const done = () => pending--;
  page.on('requestfinished', done);
  page.on('requestfailed', done);
  return async function settled() {
    while (pending > 0) await once(page, 'requestfinished');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  };
}

// Elements no component was found for: an unknown tag is an icon name that
// was never registered, an "el-" tag a widget that was never imported. And
// icon boxes left without their drawing.
function unresolved(page) {
  return page.evaluate(() => ({
    tags: [...document.querySelectorAll('*')]
      .filter((e) => e instanceof HTMLUnknownElement || e.tagName.startsWith('EL-'))
      .map((e) => e.tagName.toLowerCase()),
    blankIcons: [...document.querySelectorAll('.el-icon')].filter((e) => !e.querySelector('svg'))
      .length,
  }));
}

const background = (locator) => locator.evaluate((e) => getComputedStyle(e).backgroundColor);

describe('sign-in page', () => {
  it('downloads its own widgets only, not the icon set, and renders them themed', async () => {
    const page = await app.newPage();
    const bodies = [];
    page.on('response', async (r) => {
      if (r.url().includes('/api/')) return;
      try {
        bodies.push({ url: r.url(), text: (await r.body()).toString('latin1') });
      } catch {
        // a redirect has no body
      }
    });
    const settled = trackRequests(page);
    await page.goto(`${app.baseURL}/#/login`);
    await page.getByPlaceholder('请输入密码').waitFor();
    await settled();

    const bytes = bodies.reduce((n, b) => n + b.text.length, 0);
    assert.ok(bytes < SIGN_IN_BUDGET, `the sign-in page downloads ${bytes} bytes`);
    // WindPower: an icon no widget and no page shows, so only the full set has it
    const withSet = bodies.filter((b) => b.text.includes('WindPower')).map((b) => b.url);
    assert.deepEqual(withSet, []);

    assert.deepEqual(await unresolved(page), { tags: [], blankIcons: 0 });
    assert.equal(await page.locator('.login__points .el-icon svg').count(), 3);
    assert.equal(await page.locator('.el-input__prefix .el-icon svg').count(), 2);
    assert.equal(await background(page.getByRole('button', { name: '登 录' })), PRIMARY);
    await page.context().close();
  });
});

describe('signed-in pages', () => {
  it('every page resolves its widgets and icons', async () => {
    const page = await app.newPage();
    const settled = trackRequests(page);
    await signInThroughForm(page, app.baseURL);
    const items = page.locator('.side-menu__item');
    const count = await items.count();
    assert.ok(count >= 10, `${count} menu items`);
    let drawn = 0;
    for (let i = 0; i < count; i++) {
      const item = items.nth(i);
      const label = (await item.textContent()).trim();
      await item.click();
      await page.locator('.topbar__page', { hasText: label }).waitFor();
      await settled();
      const found = await unresolved(page);
      assert.deepEqual(found, { tags: [], blankIcons: 0 }, `page ${label}`);
      drawn += await page.locator('.layout__content .el-icon svg').count();
    }
    assert.ok(drawn > count, `${drawn} icons drawn in the pages`);
    await page.context().close();
  });

  it('a list page keeps the theme and the Chinese pager and message box', async () => {
    const page = await app.newPage();
    const settled = trackRequests(page);
    await signInThroughForm(page, app.baseURL);
    await page.goto(`${app.baseURL}/#/pond`);
    await page.locator('.el-table__row').first().waitFor();
    await settled();

    assert.equal(
      await background(page.locator('.page-header .el-button--primary').first()),
      PRIMARY,
    );
    const pager = page.locator('.el-pagination');
    assert.match(await pager.locator('.el-pagination__total').textContent(), /^共 \d+ 条$/);
    assert.match(await pager.locator('.el-select__placeholder').textContent(), /^\d+条\/页$/);
    assert.equal(await pager.locator('.btn-next').getAttribute('aria-label'), '下一页');

    await page.locator('.el-table__row').first().getByRole('button', { name: '删除' }).click();
    const box = page.locator('.el-message-box');
    await box.waitFor();
    assert.equal(
      await box.locator('.el-message-box__headerbtn').getAttribute('aria-label'),
      '关闭此对话框',
    );
    assert.equal(await background(box), 'rgb(255, 255, 255)');
    assert.equal(await box.evaluate((e) => getComputedStyle(e.parentElement).position), 'fixed');
    await box.getByRole('button', { name: '取消' }).click();
    await box.waitFor({ state: 'hidden' });
    await page.context().close();
  });
});

// A list past its count cap: "1000+", a previous / next pager that walks
// pages from the rows shown, and keywords short and long.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, screenshot, signInThroughForm } from './harness.mjs';
import { adminApi } from './api.mjs';

let app;

before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.stop();
});

const MARKED = 3; // records of an operator of their own, for the keywords

// 1,001 water records more than the demonstration farm has, a minute apart.
async function addWaters(api) {
  const pond = (await api('GET', '/ponds?page=1')).list[0];
  const at = (i) => {
    const t = new Date(Date.UTC(2025, 2, 1, 0, i));
    return t.toISOString().slice(0, 19).replace('T', ' ');
  };
  const one = (i) =>
    api('POST', '/waters', {
      log_time: at(i),
      pond_id: pond.id,
      temp: 22,
      ph: 7.4,
      do: 6.1,
      nh3: 0.2,
      no2: 0.05,
      transparency: 35,
      operator: i < MARKED ? '夜班巡塘员' : '技术员',
    });
  for (let i = 0; i < 1001; i += 20)
    await Promise.all(Array.from({ length: Math.min(20, 1001 - i) }, (_, k) => one(i + k)));
}

const timesShown = (page) =>
  page
    .locator('.el-table__body-wrapper .el-table__row')
    .evaluateAll((rows) => rows.map((r) => r.querySelectorAll('td')[0]?.textContent.trim()));

it('shows 1000+ and walks the pages from the rows shown', async () => {
  const api = await adminApi(app.baseURL);
  await addWaters(api);
  const page = await app.newPage();
  const asked = [];
  page.on('request', (r) => {
    if (r.url().includes('/api/waters?')) asked.push(new URL(r.url()).searchParams);
  });
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/water`);
  await page.getByText('共 1000+ 条记录').waitFor();
  const pager = page.locator('.paged-table__capped');
  assert.equal(await pager.textContent(), '共 1000+ 条 · 第 1 页');
  assert.equal(await page.locator('.el-pager').count(), 0);
  assert.equal(await page.locator('.btn-prev').isDisabled(), true);
  const first = await timesShown(page);
  assert.equal(first.length, 20);
  await screenshot(page, 'pager-capped-page1-1440x900');

  await page.locator('.btn-next').click();
  await page.waitForFunction(() =>
    document.querySelector('.paged-table__capped')?.textContent.includes('第 2 页'),
  );
  await page.waitForFunction(
    (top) =>
      document.querySelector('.el-table__body-wrapper .el-table__row td')?.textContent.trim() !==
      top,
    first[0],
  );
  const second = await timesShown(page);
  assert.equal(second.length, 20);
  assert.ok(second[0] <= first[19], `${second[0]} after ${first[19]}`);
  assert.equal(asked.at(-1).get('page'), '2');
  assert.ok(Number(asked.at(-1).get('after_id')) > 0);
  await screenshot(page, 'pager-capped-page2-1440x900');

  await page.locator('.btn-prev').click();
  await page.waitForFunction(() =>
    document.querySelector('.paged-table__capped')?.textContent.includes('第 1 页'),
  );
  await page.waitForFunction(
    (top) =>
      document.querySelector('.el-table__body-wrapper .el-table__row td')?.textContent.trim() ===
      top,
    first[0],
  );
  assert.deepEqual(await timesShown(page), first);

  // Keywords of three characters (the index) and of two (the table) find
  // the same records, counted exactly with the number pager back.
  for (const keyword of ['巡塘员', '夜班']) {
    await page.getByPlaceholder('搜索塘口 / 检测人').fill(keyword);
    await page.keyboard.press('Enter');
    await page.getByText(`共 ${MARKED} 条记录`).waitFor();
    assert.equal(await page.locator('.paged-table__capped').count(), 0);
    assert.equal((await timesShown(page)).length, MARKED);
  }
  await screenshot(page, 'pager-keyword-1440x900');
});

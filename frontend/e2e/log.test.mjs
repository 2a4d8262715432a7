// The operation log: filters and the export download.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp, screenshot, signInThroughForm, expectToast } from './harness.mjs';

let app;

before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.stop();
});

const columnTexts = (page, index) =>
  page
    .locator('.el-table__body-wrapper .el-table__row')
    .evaluateAll(
      (rows, i) => rows.map((r) => r.querySelectorAll('td')[i]?.textContent.trim()),
      index,
    );

it('filters by module, keyword and day, and exports what it shows', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/log`);
  await page.getByText('系统自动记录所有操作人、时间与内容，日志不可删除').waitFor();
  await page.locator('.el-table__row').first().waitFor();
  const total = Number((await page.getByText(/^共 \d+ 条日志$/).textContent()).match(/\d+/)[0]);
  assert.ok(total > 1);
  await screenshot(page, 'log-1440x900');

  // the sign-in rows are found by their module
  await page.locator('.log-module').click();
  await page
    .locator('.el-select-dropdown:visible .el-select-dropdown__item')
    .getByText('用户登录', { exact: true })
    .click();
  await page.waitForFunction(() => {
    const cells = [
      ...document.querySelectorAll('.el-table__body-wrapper .el-table__row td:nth-child(3)'),
    ];
    return cells.length > 0 && cells.every((c) => c.textContent.trim() === '用户登录');
  });
  assert.ok((await columnTexts(page, 3)).every((a) => a === '登录' || a === '退出'));

  // keyword narrows within the module; an impossible one empties the list
  await page.getByPlaceholder('搜索对象 / 操作内容').fill('没有这样的内容xyz');
  await page.keyboard.press('Enter');
  await page.getByText('共 0 条日志').waitFor();
  await page.getByRole('button', { name: '重置' }).click();
  await page.waitForFunction(
    () => document.querySelectorAll('.el-table__body-wrapper .el-table__row').length > 1,
  );

  // a day range of today keeps today's rows
  const today = await page.evaluate(() => {
    const d = new Date();
    const p = (n) => String(n).padStart(2, '0');
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
  });
  await page.locator('.log-range').click();
  await page.locator('.el-date-range-picker__content td.today').first().click();
  await page.locator('.el-date-range-picker__content td.today').first().click();
  await page.waitForFunction((day) => {
    const cells = [
      ...document.querySelectorAll('.el-table__body-wrapper .el-table__row td:first-child'),
    ];
    return cells.length > 0 && cells.every((c) => c.textContent.trim().startsWith(day));
  }, today);

  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: '导出 Excel' }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), '操作日志.xlsx');
  const bytes = readFileSync(await file.path());
  assert.equal(bytes.subarray(0, 2).toString(), 'PK');
  await expectToast(page, 'success', '导出成功：操作日志.xlsx');
  await page.context().close();
});

it('fits the small window', async () => {
  const page = await app.newPage({ width: 1180, height: 720 });
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/log`);
  await page.locator('.el-table__row').first().waitFor();
  await page.locator('.el-message').last().waitFor({ state: 'detached' });
  const overflow = await page.evaluate(
    () => document.documentElement.scrollWidth - window.innerWidth,
  );
  assert.ok(overflow <= 0, `page wider than the window by ${overflow}px`);
  await screenshot(page, 'log-1180x720');
  await page.goto(`${app.baseURL}/#/setting`);
  await page.getByRole('tab', { name: '角色权限' }).click();
  await page.locator('#pane-roles .el-checkbox').first().waitFor();
  await screenshot(page, 'setting-roles-1180x720');
  await page.context().close();
});

// The save step every form dialog shares: a refusal is shown once and keeps
// the dialog with what was typed; the smaller dialogs as a user sees them.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { expectToast, screenshot, signInThroughForm, startApp } from './harness.mjs';
import { dialog, field, fillText, row, rowAction } from './records.mjs';

let app;
let page;

before(async () => {
  app = await startApp();
  page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
});
after(async () => {
  await app?.stop();
});

// Waits until no toast is left on screen, so the next one stands alone.
async function toastsGone() {
  await page.locator('.el-message').last().waitFor({ state: 'detached' });
}

it('shows a refused save once and keeps the dialog with the form as typed', async () => {
  await page.goto(`${app.baseURL}/#/pond`);
  await page.getByText(/共 \d+ 个塘口/).waitFor();
  await toastsGone();
  await page.getByRole('button', { name: '新增塘口' }).click();
  const pd = dialog(page, '新增塘口');
  await pd.waitFor();
  await fillText(pd, '塘口编号', 'P01'); // the demonstration farm's first pond
  await fillText(pd, '塘口名称', '重复编号塘');
  await pd.getByRole('button', { name: '保存' }).click();

  await expectToast(page, 'error', '塘口编号已存在');
  assert.equal(await page.locator('.el-message').count(), 1);
  assert.ok(await pd.isVisible());
  assert.equal(await field(pd, '塘口名称').locator('input').inputValue(), '重复编号塘');
  assert.equal(await pd.getByRole('button', { name: '保存' }).isEnabled(), true);
  await screenshot(page, 'pond-refused-1440x900');

  await fillText(pd, '塘口编号', 'P99');
  await pd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await pd.waitFor({ state: 'hidden' });
});

// Opens a dialog from the row showing `rowText`, lets `inside` look around,
// photographs it and closes it.
async function look(path, rowText, action, title, shot, inside = async () => {}) {
  await page.goto(`${app.baseURL}/#/${path}`);
  await row(page, rowText).first().waitFor();
  await rowAction(page, rowText, action);
  const box = dialog(page, title);
  await box.waitFor();
  await inside(box);
  await screenshot(page, shot);
  await box.getByRole('button', { name: '取消' }).click();
  await box.waitFor({ state: 'hidden' });
}

it('opens the growth-sample, stock-issue, payment and password dialogs', async () => {
  await look('batch', 'B2026-001', '抽样', '生长抽样', 'batch-sample-1440x900');
  await look('stock', '渔药-13', '出库', '领用出库', 'stock-out-1440x900', async (box) => {
    // the pond picker offers every pond as "code name", the one added above too
    await field(box, '关联塘口').locator('.el-select__wrapper').click();
    const options = page.locator('.el-select-dropdown:visible').getByRole('option');
    await options.first().waitFor();
    const texts = (await options.allInnerTexts()).map((t) => t.trim());
    assert.equal(texts[0], 'P01 1号塘');
    assert.ok(texts.includes('P99 重复编号塘'), texts.join());
  });
  await look('harvest', 'SO2026-014', '回款', '销售回款', 'harvest-payment-1440x900');
  await look('setting', 'admin', '重置密码', '重置登录密码', 'setting-reset-password-1440x900');
});

it('generates the payroll from its dialog and says how many were paid', async () => {
  await page.goto(`${app.baseURL}/#/labor`);
  await page.getByRole('tab', { name: '工资结算' }).click();
  await page.getByRole('button', { name: '生成工资表' }).click();
  const box = dialog(page, '生成月度工资表');
  await box.waitFor();
  await screenshot(page, 'labor-payroll-dialog-1440x900');
  await box.getByRole('button', { name: '确认生成' }).click();
  await page.locator('.el-message--success', { hasText: /^已生成 \d+ 人工资明细$/ }).waitFor();
  await box.waitFor({ state: 'hidden' });
});

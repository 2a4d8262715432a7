// The first sign-in with the published default password: the sign-in page
// prints it, the change-password dialog cannot be dismissed until a new
// password is saved, and afterwards the page no longer prints it.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEFAULT_PASSWORD,
  expectToast,
  screenshot,
  signInThroughForm,
  startApp,
} from './harness.mjs';

let app;
before(async () => {
  app = await startApp({ defaultPassword: true });
});
after(async () => {
  await app?.stop();
});

it('forces the change of the default password, then stops printing it', async () => {
  const page = await app.newPage();
  await page.goto(`${app.baseURL}/#/login`);
  const hint = page.locator('.login__hint');
  await hint.waitFor();
  assert.match(await hint.textContent(), /初始密码：pearl905/);
  await screenshot(page, 'signin-default-password-1440x900');

  await signInThroughForm(page, app.baseURL, DEFAULT_PASSWORD);
  const dialog = page.getByRole('dialog', { name: '修改登录密码' });
  await dialog.waitFor();
  await dialog.getByText('当前账号仍在使用初始密码').waitFor();
  assert.equal(await dialog.getByRole('button', { name: '取消' }).count(), 0);
  assert.equal(await dialog.locator('.el-dialog__headerbtn').count(), 0);
  // neither Escape nor a click beside it closes the dialog
  await page.keyboard.press('Escape');
  await page.mouse.click(20, 880);
  assert.ok(await dialog.isVisible());
  await screenshot(page, 'forced-password-dialog-1440x900');

  await dialog.getByPlaceholder('请输入原密码').fill(DEFAULT_PASSWORD);
  await dialog.getByPlaceholder('不少于 6 位').fill('tide-2026');
  await dialog.getByPlaceholder('请再次输入新密码').fill('tide-2026');
  await dialog.getByRole('button', { name: '确认修改' }).click();
  await expectToast(page, 'success', '密码修改成功，请重新登录');
  await page.getByRole('button', { name: '登 录' }).waitFor();
  await page.reload();
  await page.getByRole('button', { name: '登 录' }).waitFor();
  await page.locator('.login__farm', { hasText: '我的养殖场' }).waitFor();
  assert.equal(await hint.count(), 0);
  await screenshot(page, 'signin-after-change-1440x900');

  await signInThroughForm(page, app.baseURL, 'tide-2026');
  await page.locator('.topbar__user').waitFor();
  assert.equal(await dialog.isVisible(), false);
  await page.context().close();
});

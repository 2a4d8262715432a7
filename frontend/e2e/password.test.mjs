// The change-password dialog against the real program. It changes the
// admin password, so it runs on a program of its own.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  startApp,
  screenshot,
  signInThroughForm,
  expectToast,
  ADMIN_PASSWORD,
} from './harness.mjs';

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await app?.stop();
});

it('checks the rules before sending, then changes the password and signs out', async () => {
  const page = await app.newPage();
  const sent = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/api/auth/password')) sent.push(r.postDataJSON());
  });
  await signInThroughForm(page, app.baseURL);

  await page.locator('.topbar__user').click();
  await page.getByRole('menuitem', { name: '修改密码' }).click();
  const dialog = page.getByRole('dialog', { name: '修改登录密码' });
  await dialog.waitFor();

  const oldField = dialog.getByPlaceholder('请输入原密码');
  const newField = dialog.getByPlaceholder('不少于 6 位');
  const confirmField = dialog.getByPlaceholder('请再次输入新密码');
  const confirm = dialog.getByRole('button', { name: '确认修改' });
  const errors = dialog.locator('.el-form-item__error');

  // every rule on confirm with empty fields
  await confirm.click();
  await dialog.getByText('请输入原密码', { exact: true }).last().waitFor();
  assert.deepEqual(await errors.allTextContents(), [
    '请输入原密码',
    '请输入新密码',
    '请再次输入新密码',
  ]);

  await oldField.fill(ADMIN_PASSWORD);
  await newField.fill('12345');
  await newField.blur();
  await dialog.getByText('新密码不少于 6 位').waitFor();

  await newField.fill('tide-2026');
  await confirmField.fill('tide-2027');
  await confirm.click();
  await dialog.getByText('两次输入的新密码不一致').waitFor();
  // the length rule is satisfied now and its message goes away
  await dialog.getByText('新密码不少于 6 位').waitFor({ state: 'hidden' });
  await page.locator('.el-message').last().waitFor({ state: 'detached' });
  await screenshot(page, 'password-dialog-1440x900');
  assert.equal(sent.length, 0);

  // a wrong old password is refused by the server; the dialog stays
  await oldField.fill('not-the-password');
  await confirmField.fill('tide-2026');
  await confirm.click();
  await expectToast(page, 'error', '原密码不正确');
  assert.ok(await dialog.isVisible());

  await oldField.fill(ADMIN_PASSWORD);
  await confirm.click();
  await expectToast(page, 'success', '密码修改成功，请重新登录');
  await page.getByRole('button', { name: '登 录' }).waitFor();
  assert.equal(new URL(page.url()).hash, '#/login');
  assert.deepEqual(sent.at(-1), { old_password: ADMIN_PASSWORD, new_password: 'tide-2026' });
  assert.equal(await page.evaluate(() => localStorage.getItem('tidemarsh_token')), null);

  // the old password no longer works, the new one does
  await page.getByPlaceholder('请输入密码').fill(ADMIN_PASSWORD);
  await page.keyboard.press('Enter');
  await expectToast(page, 'error', '账号或密码错误');
  await signInThroughForm(page, app.baseURL, 'tide-2026');
  await page.context().close();
});

it('opens the dialog with empty fields each time', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL, 'tide-2026');
  for (let round = 0; round < 2; round += 1) {
    await page.locator('.topbar__user').click();
    await page.getByRole('menuitem', { name: '修改密码' }).click();
    const dialog = page.getByRole('dialog', { name: '修改登录密码' });
    await dialog.waitFor();
    assert.equal(await dialog.getByPlaceholder('请输入原密码').inputValue(), '');
    assert.equal(await dialog.locator('.el-form-item__error').count(), 0);
    await dialog.getByPlaceholder('请输入原密码').fill('something');
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
  }
  await page.context().close();
});

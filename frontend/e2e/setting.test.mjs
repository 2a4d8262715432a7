// The settings page as an administrator uses it: accounts, role permissions,
// dictionaries, farm profile, and a backup restored with the password.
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

async function apiAsAdmin(method, path, body) {
  const login = await fetch(`${app.baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: ADMIN_PASSWORD }),
  });
  const token = (await login.json()).data.token;
  const res = await fetch(`${app.baseURL}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  assert.equal(res.status, 200, `${method} ${path}: ${JSON.stringify(answer)}`);
  return answer.data;
}

async function openSettings(page, tabName) {
  await page.goto(`${app.baseURL}/#/setting`);
  await page.getByRole('tab', { name: tabName }).click();
}

async function signInAs(page, username, password) {
  await page.goto(`${app.baseURL}/#/login`);
  await page.getByPlaceholder('请输入账号').fill(username);
  await page.getByPlaceholder('请输入密码').fill(password);
  await page.getByRole('button', { name: '登 录' }).click();
  await page.locator('.layout').waitFor();
}

// Picks `option` in the el-select inside `scope`.
async function choose(page, scope, option) {
  await scope.locator('.el-select').first().click();
  await page
    .locator('.el-select-dropdown:visible .el-select-dropdown__item')
    .getByText(option, { exact: true })
    .click();
}

const menuKeys = (page) =>
  page.locator('.side-menu__item').evaluateAll((els) => els.map((e) => e.dataset.menu));

it('creates a worker account bound to a pond, which then signs in', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await openSettings(page, '账号管理');
  await page.getByText('共 1 个账号').waitFor();
  await screenshot(page, 'setting-users-1440x900');

  await page.getByRole('button', { name: '新增账号' }).click();
  const dialog = page.getByRole('dialog', { name: '新增账号' });
  await dialog
    .getByText('养殖工仅能查看绑定塘口的投喂、巡塘与水质数据，请务必为其绑定负责塘口。')
    .waitFor();
  // the rules speak before the server does
  await dialog.getByRole('button', { name: '保存' }).click();
  await dialog.getByText('请输入登录账号').waitFor();
  await dialog.getByText('请输入姓名').waitFor();
  await dialog
    .locator('.el-form-item', { hasText: '登录账号' })
    .locator('input')
    .fill('wang_worker');
  await dialog.locator('.el-form-item', { hasText: '初始密码' }).locator('input').fill('12345');
  await dialog.locator('.el-form-item', { hasText: '姓名' }).locator('input').fill('王小工');
  await dialog.getByRole('button', { name: '保存' }).click();
  await dialog.getByText('初始密码不能少于 6 位').waitFor();
  await dialog.locator('.el-form-item', { hasText: '初始密码' }).locator('input').fill('worker1');
  const ponds = dialog.locator('.el-form-item', { hasText: '数据范围' });
  await ponds.locator('.el-select').click();
  const firstPond = page.locator('.el-select-dropdown:visible .el-select-dropdown__item').first();
  const pondLabel = (await firstPond.textContent()).trim();
  await firstPond.click();
  await page.keyboard.press('Escape');
  await screenshot(page, 'setting-user-dialog-1440x900');
  await dialog.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  const row = page.locator('.el-table__row', { hasText: 'wang_worker' });
  await row.waitFor();
  assert.match(await row.textContent(), /养殖工/);
  assert.ok(
    (await row.textContent()).includes(pondLabel.split(' ').slice(1).join(' ')),
    `pond ${pondLabel} shown`,
  );
  assert.match(
    await page.locator('.el-table__row', { hasText: 'admin' }).textContent(),
    /全部塘口/,
  );

  const worker = await app.newPage();
  await signInAs(worker, 'wang_worker', 'worker1');
  assert.equal((await worker.locator('.user-block__name').textContent()).trim(), '王小工');
  await worker.context().close();

  // the administrator resets the password; the old one stops working
  await row.getByRole('button', { name: '重置密码' }).click();
  const reset = page.getByRole('dialog', { name: '重置登录密码' });
  await reset.getByRole('button', { name: '确认重置' }).click();
  await reset.getByText('新密码不能少于 6 位').waitFor();
  await reset.locator('input').fill('worker2');
  await reset.getByRole('button', { name: '确认重置' }).click();
  await expectToast(page, 'success', '密码已重置');
  const again = await app.newPage();
  await signInAs(again, 'wang_worker', 'worker2');
  await again.context().close();
  await page.context().close();
});

it('a changed role shows its new menu after the account signs in again', async () => {
  await apiAsAdmin('POST', '/users', {
    username: 'li_finance',
    password: 'finance1',
    name: '财务小李',
    role_code: 'finance',
    phone: '',
    pond_ids: [],
  });
  const before = await app.newPage();
  await signInAs(before, 'li_finance', 'finance1');
  assert.ok(!(await menuKeys(before)).includes('water'));
  await before.context().close();

  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await openSettings(page, '角色权限');
  const pane = page.locator('#pane-roles');
  // the owner is locked
  await pane.getByText('场长角色默认拥有全部菜单与操作权限，不可修改。').waitFor();
  assert.ok(await pane.getByRole('button', { name: '保存权限' }).isDisabled());
  assert.ok(await pane.locator('.el-checkbox.is-disabled').first().isVisible());
  await screenshot(page, 'setting-roles-owner-1440x900');

  await choose(page, pane.locator('.filter-bar'), '财务');
  await pane.getByText('系统内置角色').waitFor();
  assert.ok(!(await pane.getByRole('button', { name: '保存权限' }).isDisabled()));
  await pane.locator('.el-checkbox', { hasText: '水质监测' }).first().click();
  await pane.getByRole('button', { name: '保存权限' }).click();
  await expectToast(page, 'success', '角色权限已保存');
  await screenshot(page, 'setting-roles-1440x900');
  await page.context().close();

  const after = await app.newPage();
  await signInAs(after, 'li_finance', 'finance1');
  assert.ok((await menuKeys(after)).includes('water'), `menus: ${await menuKeys(after)}`);
  await after.context().close();
});

it('a new drug entry gives the medication form its withdrawal period', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await openSettings(page, '基础数据');
  const pane = page.locator('#pane-dicts');
  await choose(page, pane.locator('.filter-bar'), '渔药');
  await pane.getByRole('button', { name: '新增字典项' }).click();
  const dialog = page.getByRole('dialog', { name: '新增字典项' });
  assert.equal(
    (
      await dialog
        .locator('.el-form-item', { hasText: '字典类型' })
        .locator('.el-select__wrapper')
        .textContent()
    ).trim(),
    '渔药',
  );
  await dialog.locator('.el-form-item', { hasText: '名称' }).locator('input').fill('浏览器测试药');
  await dialog
    .locator('.el-form-item', { hasText: '扩展信息' })
    .locator('input')
    .fill('{"withdraw_days":12}');
  await dialog.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await pane.locator('.el-table__row', { hasText: '浏览器测试药' }).waitFor();
  await screenshot(page, 'setting-dicts-1440x900');

  // editing cannot change the type
  await pane
    .locator('.el-table__row', { hasText: '浏览器测试药' })
    .getByRole('button', { name: '编辑' })
    .click();
  const edit = page.getByRole('dialog', { name: '编辑字典项' });
  assert.ok(
    await edit
      .locator('.el-form-item', { hasText: '字典类型' })
      .locator('.el-select')
      .evaluate((e) => e.classList.contains('is-disabled') || !!e.querySelector('.is-disabled')),
  );
  await edit.getByRole('button', { name: '取消' }).click();

  // a drug without its own period takes the business parameter's default
  await apiAsAdmin('POST', '/dicts', {
    type: 'drug',
    name: '无休药期药',
    spec: '',
    unit: '',
    extra: '',
  });
  await apiAsAdmin('PUT', '/configs', { withdraw_default_days: '11' });
  // The form offers the drugs of the stock; both are stocked.
  for (const name of ['浏览器测试药', '无休药期药'])
    await apiAsAdmin('POST', '/stocks', { name, category: '渔药', unit: '瓶' });

  await page.goto(`${app.baseURL}/#/disease`);
  await page.locator('.el-table__row').first().getByRole('button', { name: '用药' }).click();
  const med = page.getByRole('dialog', { name: '用药登记' });
  const days = med.locator('.el-form-item', { hasText: '休药期(天)' }).locator('input');
  const pick = async (name) => {
    await med.locator('.el-form-item', { hasText: '药品名称' }).locator('.el-select').click();
    await page
      .locator('.el-select-dropdown:visible .el-select-dropdown__item')
      .getByText(name, { exact: true })
      .click();
  };
  await pick('浏览器测试药');
  assert.equal(await days.inputValue(), '12');
  await pick('无休药期药');
  assert.equal(await days.inputValue(), '11');
  await page.context().close();
});

it('restores a backup with the password: the changed record is back and every session ends', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  // Someone else at work elsewhere while the backup is restored.
  const other = await app.newPage();
  await signInThroughForm(other, app.baseURL);
  await openSettings(page, '养殖场信息');
  const farm = page.locator('#pane-farm');
  const nameInput = farm.locator('.el-form-item', { hasText: '养殖场名称' }).locator('input');
  await nameInput.waitFor();
  const original = await nameInput.inputValue();
  assert.ok(original.length > 0);
  await screenshot(page, 'setting-farm-1440x900');

  await page.getByRole('tab', { name: '数据备份' }).click();
  const pane = page.locator('#pane-backups');
  await pane.getByText('备份文件保存在数据目录 backups 下，最多保留最近 100 份').waitFor();
  await pane.getByRole('button', { name: '立即备份' }).click();
  await page
    .locator('.el-message--success')
    .getByText(/^备份成功，文件大小 \d+\.\d\d MB$/)
    .waitFor();
  await pane.locator('.el-table__row').first().waitFor();
  assert.match(await pane.locator('.el-table__row').first().textContent(), /\d+\.\d\d MB/);

  // change the record after the backup
  await page.getByRole('tab', { name: '养殖场信息' }).click();
  await nameInput.fill('改名后的渔场');
  await farm.getByRole('button', { name: '保存养殖场信息' }).click();
  await expectToast(page, 'success', '养殖场信息已保存');

  await page.getByRole('tab', { name: '数据备份' }).click();
  await pane.locator('.el-table__row').first().getByRole('button', { name: '恢复' }).click();
  const dialog = page.getByRole('dialog', { name: '恢复数据库备份' });
  await dialog.getByText('恢复后当前数据将被备份内容覆盖，请谨慎操作。').waitFor();
  await screenshot(page, 'setting-restore-dialog-1440x900');
  // an empty password asks for it and sends nothing
  await dialog.getByRole('button', { name: '确认恢复' }).click();
  await expectToast(page, 'warning', '请输入当前账号登录密码');
  assert.equal(await page.getByText('恢复将覆盖当前全部数据，确认继续吗？').count(), 0);
  // a wrong password is refused by the server; the dialog stays
  await dialog.getByPlaceholder('请输入当前账号登录密码').fill('not-the-password');
  await dialog.getByRole('button', { name: '确认恢复' }).click();
  const box = page.getByRole('dialog', { name: '恢复确认' });
  await box.getByText('恢复将覆盖当前全部数据，确认继续吗？').waitFor();
  await box.getByRole('button', { name: '确认恢复' }).click();
  await expectToast(page, 'error', '登录密码不正确，无法恢复');
  assert.ok(await dialog.isVisible());
  // dismissing the box does nothing
  await dialog.getByPlaceholder('请输入当前账号登录密码').fill(ADMIN_PASSWORD);
  await dialog.getByRole('button', { name: '确认恢复' }).click();
  await box.getByRole('button', { name: '取消' }).click();
  assert.ok(await dialog.isVisible());

  await dialog.getByRole('button', { name: '确认恢复' }).click();
  await box.getByRole('button', { name: '确认恢复' }).click();
  await expectToast(page, 'success', '数据库已恢复，如页面数据异常请重新登录');
  await page.getByRole('button', { name: '登 录' }).waitFor();
  const notice = (p) => p.locator('.login__notice');
  assert.equal(await notice(page).textContent(), '数据已从备份恢复，请重新登录');
  // The other session learns it on its next request, and is told the same.
  await other.goto(`${app.baseURL}/#/pond`);
  await other.getByRole('button', { name: '登 录' }).waitFor();
  assert.equal(await notice(other).textContent(), '数据已从备份恢复，请重新登录');
  await screenshot(other, 'login-restored-notice-1440x900');
  // Signed in again, the notice is gone for good.
  await signInThroughForm(other, app.baseURL);
  await other.goto(`${app.baseURL}/#/login`);
  await other.evaluate(() => localStorage.removeItem('tidemarsh_token'));
  await other.reload();
  await other.getByRole('button', { name: '登 录' }).waitFor();
  assert.equal(await notice(other).count(), 0);
  await other.context().close();

  await signInThroughForm(page, app.baseURL);
  await openSettings(page, '养殖场信息');
  await page.waitForFunction(
    (want) => document.querySelector('#pane-farm input')?.value === want,
    original,
  );
  // the backup list still holds the backup and the safety copy of the replaced data
  await page.getByRole('tab', { name: '数据备份' }).click();
  await page.locator('#pane-backups .el-table__row').nth(1).waitFor();
  await screenshot(page, 'setting-backups-1440x900');
  await page.context().close();
});

it("saves the business parameters and shows the server's refusal", async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await openSettings(page, '业务参数');
  const pane = page.locator('#pane-configs');
  const coef = pane.locator('input[data-key="feed_coef_alert"]');
  await page.waitForFunction(
    () =>
      document.querySelector('#pane-configs input[data-key="feed_coef_alert"]')?.value === '1.80',
  );
  assert.equal(
    await pane.locator('input[data-key="backup_keep"]').getAttribute('placeholder'),
    '如 30',
  );
  await coef.fill('abc');
  await pane.getByRole('button', { name: '保存业务参数' }).click();
  await expectToast(page, 'error', '参数格式不正确');
  await coef.fill('2.05');
  await pane.getByRole('button', { name: '保存业务参数' }).click();
  await expectToast(page, 'success', '业务参数已保存');
  await screenshot(page, 'setting-configs-1440x900');
  const configs = await apiAsAdmin('GET', '/configs');
  assert.equal(configs.feed_coef_alert, '2.05');
  await page.context().close();
});

it('a new farm name shows in the top bar at once, trimmed', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  const before = (await apiAsAdmin('GET', '/farm')).name;
  await page.locator('.topbar__farm', { hasText: before }).waitFor();
  await openSettings(page, '养殖场信息');
  const farm = page.locator('#pane-farm');
  const nameInput = farm.locator('.el-form-item', { hasText: '养殖场名称' }).locator('input');
  await page.waitForFunction(
    (want) => document.querySelector('#pane-farm input')?.value === want,
    before,
  );
  await nameInput.fill('  东湖生态渔场  ');
  await farm.getByRole('button', { name: '保存养殖场信息' }).click();
  await expectToast(page, 'success', '养殖场信息已保存');
  assert.equal(await page.locator('.topbar__farm').textContent(), '东湖生态渔场');
  assert.equal(await nameInput.inputValue(), '东湖生态渔场');
  assert.equal((await apiAsAdmin('GET', '/farm')).name, '东湖生态渔场');
  await screenshot(page, 'setting-farm-renamed-1440x900');

  // a name of blanks only is not sent
  await nameInput.fill('   ');
  await farm.getByRole('button', { name: '保存养殖场信息' }).click();
  await farm.getByText('请输入养殖场名称').waitFor();
  assert.equal(await page.locator('.topbar__farm').textContent(), '东湖生态渔场');
  await page.context().close();
});

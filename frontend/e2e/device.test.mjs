// The device page against the real program: creating a device, logging a
// servicing and a repair, the due-date colour, records without the service
// right, and the export.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { expectToast, screenshot, signInThroughForm, startApp } from './harness.mjs';
import { adminApi } from './api.mjs';
import { readRow } from './xlsx.mjs';

let app;
let api;

const pad = (n) => String(n).padStart(2, '0');
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

before(async () => {
  app = await startApp();
  api = await adminApi(app.baseURL);
});
after(async () => {
  await app?.stop();
});

async function openDevicePage(page) {
  await page.goto(`${app.baseURL}/#/device`);
  // The list (and with it the summary) has loaded once the count is not 0.
  await page.locator('.filter-bar__count', { hasText: /^共 [1-9]\d* 台设备$/ }).waitFor();
}

const statValue = async (page, label) => {
  const text = await page
    .locator('.stat-card', { hasText: label })
    .locator('.stat-card__value')
    .textContent();
  return Number(text.replace(/[^\d]/g, ''));
};

const deviceRow = (page, name) => page.locator('.el-table__body tr', { hasText: name });

it('creates a device, services it and repairs it, and the cards follow', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await openDevicePage(page);
  const allBefore = await statValue(page, '设备总数');
  const repairBefore = await statValue(page, '维修中');

  await page.getByRole('button', { name: '新增设备' }).click();
  const form = page.locator('.el-dialog', { hasText: '新增设备' });
  await form.getByPlaceholder('如 1号塘增氧机').fill('东区增氧机');
  await form.getByPlaceholder('如 3kW').fill('3kW');
  await form.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  const row = deviceRow(page, '东区增氧机');
  await row.waitFor();
  assert.match(await row.textContent(), /SB-001/);
  assert.match(await row.textContent(), /公共区域/);
  assert.equal(await statValue(page, '设备总数'), allBefore + 1);

  // A servicing moves the next date on by the default cycle of 90 days.
  await row.getByRole('button', { name: '巡检维修' }).click();
  const dialog = page.locator('.el-dialog', { hasText: '设备巡检与维修保养' });
  await dialog.waitFor();
  await dialog.locator('.el-form-item', { hasText: '服务类型' }).locator('.el-select').click();
  await page.getByRole('option', { name: '保养', exact: true }).click();
  const date = dialog.locator('.el-form-item', { hasText: '服务日期' }).locator('input');
  await date.fill('2026-03-01');
  await date.press('Enter');
  await dialog.getByPlaceholder('如：清洗叶轮、更换轴承、检测绝缘').fill('清洗叶轮');
  await dialog.getByRole('button', { name: '保存记录' }).click();
  await expectToast(page, 'success', '记录保存成功');
  await dialog.locator('.el-descriptions', { hasText: '2026-05-30' }).waitFor();
  assert.match(await dialog.locator('.el-descriptions').textContent(), /当前状态\s*正常/);
  assert.match(
    await dialog.locator('.service__records').textContent(),
    /保养.*2026-03-01.*清洗叶轮/,
  );
  await deviceRow(page, '东区增氧机').filter({ hasText: '2026-05-30' }).waitFor();
  // The form is ready for the next entry.
  assert.equal(await dialog.getByPlaceholder('如：清洗叶轮、更换轴承、检测绝缘').inputValue(), '');

  // A repair puts the device under repair and leaves the date.
  await dialog.locator('.el-form-item', { hasText: '服务类型' }).locator('.el-select').click();
  await page.getByRole('option', { name: '维修', exact: true }).click();
  await dialog.getByPlaceholder('如：清洗叶轮、更换轴承、检测绝缘').fill('更换电机轴承');
  await dialog.getByRole('button', { name: '保存记录' }).click();
  await expectToast(page, 'success', '记录保存成功');
  await dialog.locator('.el-descriptions', { hasText: '维修中' }).waitFor();
  assert.match(await dialog.locator('.el-descriptions').textContent(), /2026-05-30/);
  await screenshot(page, 'device-service-1440x900');
  await dialog.getByRole('button', { name: '关闭', exact: true }).click();

  await deviceRow(page, '东区增氧机').filter({ hasText: '维修中' }).waitFor();
  assert.equal(await statValue(page, '维修中'), repairBefore + 1);
  assert.equal(await statValue(page, '正常运行'), allBefore + 1 - (repairBefore + 1));
  await screenshot(page, 'device-1440x900');
  await page.context().close();
});

it('shows due dates in the danger colour from the day itself', async () => {
  const today = new Date();
  const tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
  await api('POST', '/devices', {
    name: '今日到期泵',
    type: '水泵',
    next_service: localDate(today),
  });
  await api('POST', '/devices', {
    name: '明日到期泵',
    type: '水泵',
    next_service: localDate(tomorrow),
  });
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await openDevicePage(page);
  await deviceRow(page, '今日到期泵').waitFor();
  assert.equal(await deviceRow(page, '今日到期泵').locator('.device-due').count(), 1);
  assert.equal(await deviceRow(page, '明日到期泵').locator('.device-due').count(), 0);
  await page.context().close();
});

it('opens the records without a form for a user without the service right', async () => {
  await api('PUT', '/roles/repair', { menus: ['device', 'about'], actions: [] });
  await api('POST', '/users', {
    username: 'viewer',
    password: '123456',
    name: '只读设备',
    role_code: 'repair',
    phone: '',
    pond_ids: [],
  });
  const page = await app.newPage();
  await page.goto(`${app.baseURL}/#/login`);
  await page.getByPlaceholder('请输入账号').fill('viewer');
  await page.getByPlaceholder('请输入密码').fill('123456');
  await page.getByRole('button', { name: '登 录' }).click();
  await page.locator('.layout').waitFor();
  await openDevicePage(page);
  const row = deviceRow(page, '东区增氧机');
  assert.equal(await row.getByRole('button', { name: '巡检维修' }).count(), 0);
  assert.equal(await row.getByRole('button', { name: '编辑' }).count(), 0);
  assert.equal(await page.getByRole('button', { name: '新增设备' }).count(), 0);
  await row.getByRole('button', { name: '记录' }).click();
  const dialog = page.locator('.el-dialog', { hasText: '设备巡检与维修保养' });
  await dialog.locator('.service__records', { hasText: '更换电机轴承' }).waitFor();
  assert.equal(await dialog.locator('.service__form').count(), 0);
  assert.equal(await dialog.getByRole('button', { name: '保存记录' }).count(), 0);
  await page.context().close();
});

it('exports the device list with its header row', async () => {
  await api('POST', '/devices', { name: '仓库发电机', type: '发电机' });
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await openDevicePage(page);
  const dir = mkdtempSync(path.join(tmpdir(), 'device-export-'));
  try {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: '导出 Excel' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), '设备台账.xlsx');
    const file = path.join(dir, 'devices.xlsx');
    await download.saveAs(file);
    assert.deepEqual(readRow(file, 1), [
      '设备编号',
      '设备名称',
      '类型',
      '所属塘口',
      '功率',
      '运行时长(h)',
      '启用日期',
      '保养周期(天)',
      '下次保养',
      '最近保养',
      '状态',
      '备注',
    ]);
    const newest = readRow(file, 2);
    assert.equal(newest[1], '仓库发电机');
    assert.equal(newest[3], '公共区域');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  await page.context().close();
});

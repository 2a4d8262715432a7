// The labour page against the real program: a member with two ponds, the
// month's attendance, the payroll with a deduction and its export, and a
// member who left dropping out of attendance.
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
let page;
const pad = (n) => String(n).padStart(2, '0');
const now = new Date();
const MONTH = `${now.getFullYear()}-${pad(now.getMonth() + 1)}`;
const NAME = '测试员工';

before(async () => {
  app = await startApp();
  api = await adminApi(app.baseURL);
  page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/labor`);
  await page.locator('.filter-bar__count', { hasText: /^共 [1-9]\d* 名员工$/ }).waitFor();
});
after(async () => {
  await page?.context().close();
  await app?.stop();
});

const field = (dialog, label) =>
  dialog
    .locator('.el-form-item')
    .filter({ has: page.locator('.el-form-item__label', { hasText: label }) });
const pane = () => page.locator('.el-tab-pane:visible');
const rowOf = (text) => pane().locator('.el-table__body tr', { hasText: text });

async function openTab(label) {
  await page.getByRole('tab', { name: label }).click();
  await pane().waitFor();
}

it('adds a member with two ponds and shows them by name', async () => {
  const ponds = (await api('GET', '/ponds/options')).list.slice(0, 2);
  await page.getByRole('button', { name: '新增员工' }).click();
  const dialog = page.locator('.el-dialog', { hasText: '新增员工' });
  await field(dialog, '姓名').locator('input').fill(NAME);
  await field(dialog, '日工资(元)').locator('input').fill('200');
  await field(dialog, '身份证号').locator('input').fill('440301199001011234');
  await field(dialog, '负责塘口').locator('.el-select').click();
  for (const p of ponds)
    await page.getByRole('option', { name: `${p.pond_no} ${p.name}`, exact: true }).click();
  await dialog.locator('.el-dialog__title').click(); // closes the dropdown
  await screenshot(page, 'labor-staff-dialog-1440x900');
  await dialog.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  const row = rowOf(NAME);
  await row.waitFor();
  assert.match(await row.textContent(), new RegExp(`${ponds[0].name}、${ponds[1].name}`));
  assert.match(await row.textContent(), /200\.00/);
  assert.match(await row.textContent(), /在职/);

  // The edit form shows the identity card number masked, never in full.
  await row.getByRole('button', { name: '编辑' }).click();
  const edit = page.locator('.el-dialog', { hasText: '编辑员工' });
  assert.equal(await field(edit, '身份证号').locator('input').inputValue(), '440***********1234');
  await edit.getByRole('button', { name: '取消' }).click();
  await screenshot(page, 'labor-1440x900');
});

it('records the month attendance and generates the payroll with a deduction', async () => {
  await openTab('出勤登记');
  await pane().getByRole('button', { name: '加载' }).click();
  const row = rowOf(NAME);
  await row.waitFor();
  await row.locator('.att-days input').fill('22');
  await row.locator('.att-overtime_days input').fill('2');
  await row.locator('.att-leave_days input').fill('1');
  await row.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', `${NAME} ${MONTH} 出勤已保存`);
  assert.match(await row.textContent(), /4,400\.00/);
  await screenshot(page, 'labor-attendance-1440x900');
  const saved = (await api('GET', `/attendances?month=${MONTH}`)).list.find(
    (a) => a.staff_name === NAME,
  );
  assert.deepEqual([saved.days, saved.overtime_days, saved.leave_days], [22, 2, 1]);

  await openTab('工资结算');
  await pane().getByRole('button', { name: '生成工资表' }).click();
  const dialog = page.locator('.el-dialog', { hasText: '生成月度工资表' });
  assert.equal(await field(dialog, '结算月份').locator('input').inputValue(), MONTH);
  await field(dialog, '扣款(每人)').locator('input').fill('100');
  await dialog.getByRole('button', { name: '确认生成' }).click();
  const payroll = await (async () => {
    await page
      .locator('.el-message--success', { hasText: /^已生成 \d+ 人工资明细$/ })
      .first()
      .waitFor();
    return api('GET', `/payrolls?month=${MONTH}`);
  })();
  await expectToast(page, 'success', `已生成 ${payroll.list.length} 人工资明细`);
  const pay = rowOf(NAME);
  await pay.waitFor();
  const cells = await pay.locator('td').allTextContents();
  assert.deepEqual(
    cells.map((c) => c.trim()),
    [MONTH, NAME, '养殖工', '22', '4,400.00', '600.00', '100.00', '4,900.00'],
  );
  const sum = payroll.total.toLocaleString('zh-CN', {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  });
  assert.match(
    await pane().locator('.payroll-sum').textContent(),
    new RegExp(`本月工资合计：\\s*${sum.replace('.', '\\.')}\\s*元`),
  );
  await screenshot(page, 'labor-payroll-1440x900');
});

it('exports the payroll with its header row', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'payroll-export-'));
  try {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      pane().getByRole('button', { name: '导出工资表' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), `工资表_${MONTH}.xlsx`);
    const file = path.join(dir, 'payroll.xlsx');
    await download.saveAs(file);
    assert.deepEqual(readRow(file, 1), [
      '月份',
      '姓名',
      '岗位',
      '出勤天数',
      '基本工资(元)',
      '加班工资(元)',
      '扣款(元)',
      '实发合计(元)',
    ]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

it('a member set to left no longer appears for attendance', async () => {
  await openTab('员工档案');
  await rowOf(NAME).getByRole('button', { name: '编辑' }).click();
  const dialog = page.locator('.el-dialog', { hasText: '编辑员工' });
  await field(dialog, '在职状态').locator('.el-switch').click();
  await dialog.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await rowOf(NAME).filter({ hasText: '离职' }).waitFor();

  await openTab('出勤登记');
  await pane().getByRole('button', { name: '加载' }).click();
  await pane().locator('.el-table__body tr').first().waitFor();
  await rowOf(NAME).waitFor({ state: 'detached' });
  assert.equal(await rowOf(NAME).count(), 0);
});

it('generating another month moves the shared month; attendance keeps its rows until loaded', async () => {
  const prev = new Date(now.getFullYear(), now.getMonth() - 1, 1);
  const PREV = `${prev.getFullYear()}-${pad(prev.getMonth() + 1)}`;
  await api('POST', '/attendances', {
    staff_id: 1,
    month: PREV,
    days: 10,
    overtime_days: 0,
    leave_days: 0,
    remark: '',
  });
  await openTab('出勤登记');
  const attendanceRows = await pane().locator('.el-table__body tr').count();
  assert.ok(attendanceRows > 0);

  await openTab('工资结算');
  await pane().getByRole('button', { name: '生成工资表' }).click();
  const dialog = page.locator('.el-dialog', { hasText: '生成月度工资表' });
  const month = field(dialog, '结算月份').locator('input');
  await month.fill(PREV);
  await month.press('Enter');
  await dialog.locator('.el-dialog__title').click();
  await dialog.getByRole('button', { name: '确认生成' }).click();
  await expectToast(page, 'success', '已生成 1 人工资明细');
  await pane().locator('.el-table__body tr', { hasText: PREV }).waitFor();
  assert.equal(await pane().locator('.el-table__body tr').count(), 1);
  assert.equal(await pane().locator('.month-bar input').inputValue(), PREV);

  await openTab('出勤登记');
  assert.equal(await pane().locator('.month-bar input').inputValue(), PREV);
  assert.equal(await pane().locator('.el-table__body tr').count(), attendanceRows);
});

it('exports the staff rows shown, and refuses an empty table', async () => {
  await openTab('员工档案');
  const dir = mkdtempSync(path.join(tmpdir(), 'staff-export-'));
  try {
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: '导出 Excel' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), '员工档案.xlsx');
    const file = path.join(dir, 'staff.xlsx');
    await download.saveAs(file);
    assert.deepEqual(readRow(file, 1), [
      '工号',
      '姓名',
      '岗位',
      '负责塘口',
      '日工资(元)',
      '联系电话',
      '入职日期',
      '状态',
    ]);
    const first = readRow(file, 2);
    assert.deepEqual([first[0], first[1], first[7]], ['YG-001', NAME, '离职']);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  const search = pane().getByPlaceholder('搜索姓名 / 工号 / 电话');
  await search.fill('没有这个人');
  await search.press('Enter');
  await page.locator('.filter-bar__count', { hasText: '共 0 名员工' }).waitFor();
  await page.getByRole('button', { name: '导出 Excel' }).click();
  await expectToast(page, 'warning', '暂无可导出的数据');
});

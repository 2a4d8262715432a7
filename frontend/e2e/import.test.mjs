// The import tab as an owner bringing in earlier records: a workbook with
// two bad rows is checked and refused row by row, the fixed file commits,
// and the records are on their pages.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  startApp,
  screenshot,
  signInThroughForm,
  expectToast,
  ADMIN_PASSWORD,
  ARTIFACTS,
} from './harness.mjs';

let app;
let token;

before(async () => {
  app = await startApp();
  const login = await fetch(`${app.baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: ADMIN_PASSWORD }),
  });
  token = (await login.json()).data.token;
});
after(async () => {
  await app?.stop();
});

async function api(method, path, body) {
  const res = await fetch(`${app.baseURL}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  assert.equal(res.status, 200, `${method} ${path}: ${JSON.stringify(answer)}`);
  return answer.data;
}

// A workbook of one sheet with the pond template's headers, written by the
// program's own export; its path.
async function pondWorkbook(name, rows) {
  const kinds = await api('GET', '/imports/kinds');
  const pond = kinds.list.find((k) => k.key === 'pond');
  const headers = pond.columns.map((c) => c.label);
  const byLabel = rows.map((r) => headers.map((h) => r[h] ?? ''));
  const file = await api('POST', '/export/table', {
    file_name: name,
    sheet: '塘口',
    headers,
    rows: byLabel,
  });
  const where = path.join(ARTIFACTS, `${name}.xlsx`);
  writeFileSync(where, Buffer.from(file.base64, 'base64'));
  return where;
}

const pond = (no, name, depth) => ({
  塘口编号: no,
  塘口名称: name,
  '面积(亩)': '6.5',
  '水深(m)': depth,
  水源: '河水',
  塘型: '土塘',
});

it('lists the bad rows of a file, then commits the fixed file whole', async () => {
  const bad = await pondWorkbook('import-ponds-bad', [
    pond('H01', '历史一号塘', '1.6'),
    pond('H02', '历史二号塘', '9'),
    pond('H01', '历史三号塘', '2'),
  ]);
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/setting`);
  await page.getByRole('tab', { name: '数据导入' }).click();

  // the template of the chosen kind downloads
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: '下载模板' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), '投喂记录导入模板.xlsx');

  await page.locator('[data-test=import-file]').setInputFiles(bad);
  const sheet = page.locator('[data-test=import-sheet]');
  await sheet.getByText('共 3 行').waitFor();
  // the columns are mapped by their headers
  assert.match(await sheet.locator('.el-table__header').textContent(), /塘口编号/);
  assert.equal(await sheet.locator('.el-table__body .el-table__row').count(), 3);
  await screenshot(page, 'import-preview-1440x900');

  await page.getByRole('button', { name: '检查数据' }).click();
  const problems = page.locator('[data-test=import-problems]');
  await problems.getByText('共 2 行未通过检查').waitFor();
  const rows = await problems.locator('.el-table__body .el-table__row').allTextContents();
  assert.deepEqual(rows, ['塘口3平均水深需在 0.5—5.0 米之间', '塘口4塘口编号已存在']);
  assert.ok(await page.getByRole('button', { name: '确认导入' }).isDisabled());
  await screenshot(page, 'import-problems-1440x900');

  // nothing was written
  const before = await api('GET', '/ponds?keyword=历史');
  assert.equal(before.total ?? before.list.length, 0);

  const fixed = await pondWorkbook('import-ponds-fixed', [
    pond('H01', '历史一号塘', '1.6'),
    pond('H02', '历史二号塘', '1.9'),
    pond('H03', '历史三号塘', '2'),
  ]);
  await page.locator('[data-test=import-file]').setInputFiles(fixed);
  await page.locator('[data-test=import-sheet]').getByText('共 3 行').waitFor();
  await page.getByRole('button', { name: '检查数据' }).click();
  await page.locator('.import-ok', { hasText: '检查通过，共 3 行' }).waitFor();
  await page.getByRole('button', { name: '确认导入' }).click();
  const done = page.locator('[data-test=import-done]');
  await done.getByText('导入完成').waitFor();
  assert.match(await done.textContent(), /塘口 3 条/);
  await expectToast(page, 'success', '导入完成：塘口 3 条');
  await screenshot(page, 'import-done-1440x900');

  await page.goto(`${app.baseURL}/#/pond`);
  for (const name of ['历史一号塘', '历史二号塘', '历史三号塘']) {
    await page.locator('.el-table__row', { hasText: name }).first().waitFor();
  }
  await screenshot(page, 'import-ponds-listed-1440x900');
  await page.context().close();
});

// A one-sheet workbook of the given headers and rows, written by the
// program's own export as a page downloads it; its path.
async function exportWorkbook(name, headers, rows) {
  const file = await api('POST', '/export/table', { file_name: name, headers, rows });
  mkdirSync(ARTIFACTS, { recursive: true });
  const where = path.join(ARTIFACTS, `${name}.xlsx`);
  writeFileSync(where, Buffer.from(file.base64, 'base64'));
  return where;
}

it('imports water readings and staff from the pages’ own exports', async () => {
  const water = await exportWorkbook(
    'import-waters',
    [
      '检测时间',
      '塘口',
      '水温(℃)',
      'pH',
      '溶氧(mg/L)',
      '氨氮(mg/L)',
      '亚硝酸盐',
      '透明度(cm)',
      '检测结论',
      '检测人',
      '备注',
    ],
    [
      [
        '2025-05-01 08:30:00',
        '1号塘',
        '24.5',
        '7.6',
        '5.8',
        '0.2',
        '0.05',
        '30',
        '正常',
        '老周',
        '历史记录',
      ],
      ['2025-05-02 06:00:00', '2号塘', '23', '7.2', '', '0.3', '0.08', '28', '', '', ''],
    ],
  );
  const staff = await exportWorkbook(
    'import-staff',
    ['工号', '姓名', '岗位', '负责塘口', '日工资(元)', '联系电话', '入职日期', '状态'],
    [
      [
        'YG-H01',
        '历史养殖工',
        '养殖工',
        '1号塘、2号塘',
        '185.5',
        '13700000001',
        '2023-04-01',
        '在职',
      ],
      ['YG-H02', '历史临时工', '临时工', '', '150', '', '2023-06-01', '离职'],
    ],
  );
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/setting`);
  await page.getByRole('tab', { name: '数据导入' }).click();

  for (const [file, kind, counts, shot] of [
    [water, '水质记录', '水质记录 2 条', 'import-water-preview-1440x900'],
    [staff, '员工', '员工 2 条', 'import-staff-preview-1440x900'],
  ]) {
    await page.locator('[data-test=import-file]').setInputFiles(file);
    const sheet = page.locator('[data-test=import-sheet]');
    await sheet.getByText('共 2 行').waitFor();
    // the sheet is taken for its kind from its headers
    assert.match(await sheet.locator('.el-select').first().textContent(), new RegExp(kind));
    await screenshot(page, shot);
    await page.getByRole('button', { name: '检查数据' }).click();
    await page.locator('.import-ok', { hasText: '检查通过，共 2 行' }).waitFor();
    await page.getByRole('button', { name: '确认导入' }).click();
    await page.locator('[data-test=import-done]').getByText('导入完成').waitFor();
    assert.match(await page.locator('[data-test=import-done]').textContent(), new RegExp(counts));
  }

  const readings = await api('GET', '/waters?keyword=老周');
  assert.equal(readings.list.length, 1);
  assert.equal(readings.list[0].remark, '历史记录');
  const members = (await api('GET', '/staffs?keyword=历史')).list;
  assert.deepEqual(members.map((m) => [m.staff_no, m.status]).sort(), [
    ['YG-H01', 1],
    ['YG-H02', 0],
  ]);
  await page.context().close();
});

// Water records and disease cases worked from the window: an alarming
// measurement, a case with a medication that takes drug stock and shows its
// withdrawal end, a refused medication, and the withdrawal end computed in
// the form under several time zones.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import {
  expectToast,
  screenshot,
  signInThroughForm,
  startApp,
  ADMIN_PASSWORD,
} from './harness.mjs';

let app;
let adminToken;
const DRUG = '聚维酮碘溶液'; // a drug of the seeded dictionary, withdrawal 7 days

async function api(method, path, body) {
  const res = await fetch(`${app.baseURL}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${adminToken}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  assert.equal(res.status, 200, `${method} ${path}: ${JSON.stringify(answer)}`);
  return answer.data;
}

async function drugStock() {
  const data = await api('GET', `/stocks?keyword=${encodeURIComponent(DRUG)}`);
  const item = data.list.find((s) => s.name === DRUG);
  assert.ok(item, `stock item ${DRUG}`);
  return item;
}

// Calendar arithmetic for expected texts, independent of any time zone.
function addDays(date, n) {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

before(async () => {
  app = await startApp();
  const res = await fetch(`${app.baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: ADMIN_PASSWORD }),
  });
  adminToken = (await res.json()).data.token;
  await api('POST', '/stocks', { name: DRUG, category: '渔药', unit: '瓶', safety_stock: 0 });
  const item = await drugStock();
  await api('POST', `/stocks/${item.id}/in`, { qty: 5, price: 20, flow_date: '2025-01-01' });
});
after(async () => {
  await app?.stop();
});

// The form item of a dialog by its label.
const field = (dialog, label) =>
  dialog.locator('.el-form-item').filter({
    has: dialog.page().locator('.el-form-item__label', { hasText: new RegExp(`^${label}$`) }),
  });

async function pick(page, selectRoot, optionText, typed = '') {
  await selectRoot.locator('.el-select__wrapper').click();
  if (typed) await selectRoot.locator('input').fill(typed);
  await page.locator('.el-select-dropdown__item:visible', { hasText: optionText }).first().click();
}

async function setNumber(item, value) {
  const input = item.locator('input');
  await input.fill(String(value));
  await input.press('Tab');
}

async function setDate(item, value) {
  const input = item.locator('input');
  await input.click();
  await input.fill(value);
  await input.press('Enter');
}

it('an out-of-limit water record shows its warning and puts the pond under disease watch', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/water`);
  await page.locator('.el-table__body tr').first().waitFor();
  await screenshot(page, 'water-list');

  await page.getByRole('button', { name: '新增检测' }).click();
  const dialog = page.locator('.el-dialog').filter({ hasText: '新增水质检测' });
  await dialog.waitFor();
  await pick(page, field(dialog, '塘口'), 'P01 1号塘');
  await setNumber(field(dialog, 'pH 值'), 9.5);
  await setNumber(field(dialog, '溶氧\\(mg/L\\)'), 3);
  await screenshot(page, 'water-dialog');
  await dialog.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await dialog.waitFor({ state: 'hidden' });

  const tag = page.locator('.el-table__body .el-tag', { hasText: 'pH偏高；溶氧偏低' }).first();
  await tag.waitFor();
  assert.match(await tag.getAttribute('class'), /el-tag--danger/);
  const ponds = await api('GET', '/ponds/options');
  assert.equal(ponds.list.find((p) => p.pond_no === 'P01').status, '病害观察');

  // The warning filter lists it; the green tag is kept for normal records.
  await pick(page, page.locator('.filter-bar .el-select').nth(1), '预警');
  await tag.waitFor();
  const normal = await api('GET', '/waters?result=%E6%AD%A3%E5%B8%B8&pageSize=1');
  assert.ok(normal.total > 0);

  // The export sends the filtered rows in the page's column layout.
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/export/table'));
  await page.getByRole('button', { name: '导出 Excel' }).click();
  const body = (await sent).postDataJSON();
  assert.equal(body.file_name, '水质监测记录');
  assert.equal(body.perm, 'water:export');
  assert.deepEqual(body.headers, [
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
  ]);
  assert.ok(
    body.rows.length >= 1 && body.rows.every((r) => r[8] !== '正常'),
    'only the warning rows',
  );
  const mine = body.rows.find((r) => r[8] === 'pH偏高；溶氧偏低');
  assert.deepEqual(mine.slice(1, 8), ['1号塘', 25, 9.5, 3, 0.2, 0.05, 30]); // numeric cells
  assert.equal(mine[9], '系统管理员');
  await page.context().close();
});

it('a case with a medication shows its withdrawal end, takes the drug and refuses a short stock', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/disease`);
  await page.locator('.el-table__body tr').first().waitFor();

  await page.getByRole('button', { name: '登记病害' }).click();
  const caseDialog = page.locator('.el-dialog').filter({ hasText: '新登记病害后塘口状态' });
  await caseDialog.waitFor();
  await pick(page, field(caseDialog, '塘口'), 'P02 2号塘');
  await field(caseDialog, '主要症状').locator('textarea').fill('鳃丝发白、浮头');
  await field(caseDialog, '诊断结论').locator('textarea').fill('细菌性烂鳃病');
  await screenshot(page, 'disease-dialog');
  await caseDialog.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');

  const year = new Date().getFullYear();
  const row = page.locator('.el-table__body tr', { hasText: `D-${year}-001` }).first();
  await row.waitFor();
  const ponds = await api('GET', '/ponds/options');
  assert.equal(ponds.list.find((p) => p.pond_no === 'P02').status, '病害观察');
  await row.getByRole('button', { name: '用药' }).click();

  const dialog = page.locator('.el-dialog').filter({ hasText: '用药登记' });
  await dialog.waitFor();
  await dialog.getByText(`D-${year}-001`).waitFor();
  await pick(page, field(dialog, '药品名称'), DRUG, DRUG);
  assert.equal(await field(dialog, '休药期\\(天\\)').locator('input').inputValue(), '7');
  const start = await field(dialog, '用药日期').locator('input').inputValue();
  const until = addDays(start, 2 + 7);
  assert.equal(await dialog.locator('.med-until input').inputValue(), until);
  await setNumber(field(dialog, '领用数量'), 2);
  await dialog.getByRole('button', { name: '保存用药' }).click();
  await expectToast(page, 'success', '用药登记成功');
  await dialog.locator('.med-history .el-table__body tr', { hasText: DRUG }).waitFor();
  assert.ok(await dialog.isVisible(), 'the dialog stays open after saving');
  await dialog.getByText('用药中').waitFor();
  await screenshot(page, 'medication-dialog');

  const stored = await api(
    'GET',
    '/medications?disease_id=' +
      (await api('GET', '/diseases?keyword=D-' + year + '-001')).list[0].id,
  );
  assert.equal(stored.list[0].withdraw_until, until, 'the server stores what the form showed');
  assert.equal((await drugStock()).stock_qty, 3);

  // The form is back to its defaults, nothing reported yet: a second click
  // records nothing twice.
  assert.equal(await dialog.locator('.el-form-item__error').count(), 0);
  assert.ok(!(await field(dialog, '药品名称').textContent()).includes(DRUG), 'the drug is emptied');
  assert.equal(await field(dialog, '领用数量').locator('input').inputValue(), '0.00');
  await dialog.getByRole('button', { name: '保存用药' }).click();
  await field(dialog, '药品名称').getByText('请选择药品').waitFor();
  assert.equal(await dialog.locator('.med-history .el-table__body tr').count(), 1);
  assert.equal((await drugStock()).stock_qty, 3);
  // days, quantity and amount of the first
  const history = dialog.locator('.med-history .el-table__body tr').first();
  assert.deepEqual((await history.locator('td').allInnerTexts()).slice(3, 6), ['3', '2', '40.00']);

  // More than is on hand: the server's message, the dialog stays, nothing is added.
  await pick(page, field(dialog, '药品名称'), DRUG, DRUG);
  await setNumber(field(dialog, '领用数量'), 10);
  await dialog.getByRole('button', { name: '保存用药' }).click();
  await expectToast(page, 'error', '渔药库存不足，当前库存 3.00');
  assert.ok(await dialog.isVisible());
  assert.equal(await dialog.locator('.med-history .el-table__body tr').count(), 1);
  assert.equal((await drugStock()).stock_qty, 3);

  await dialog.getByRole('button', { name: '关闭', exact: true }).click();
  await dialog.waitFor({ state: 'hidden' });
  const tag = row.locator('.el-tag', { hasText: `${until}（剩9天）` });
  await tag.waitFor();
  assert.match(await tag.getAttribute('class'), /el-tag--danger/);
  await row.getByText(DRUG).waitFor();
  await screenshot(page, 'disease-list');

  const sent = page.waitForRequest((r) => r.url().endsWith('/api/export/table'));
  await page.getByRole('button', { name: '导出 Excel' }).click();
  const body = (await sent).postDataJSON();
  assert.equal(body.file_name, '病害与用药记录');
  assert.equal(body.perm, 'disease:export');
  assert.deepEqual(body.headers, [
    '病害单号',
    '塘口',
    '品种',
    '主要症状',
    '诊断结论',
    '死亡尾数',
    '发现时间',
    '状态',
    '最近用药',
    '休药期至',
    '登记人',
  ]);
  const first = body.rows.find((r) => r[0] === `D-${year}-001`);
  assert.deepEqual(
    [first[1], first[3], first[4], first[5], first[7], first[8], first[9], first[10]],
    ['2号塘', '鳃丝发白、浮头', '细菌性烂鳃病', 0, '用药中', DRUG, until, '系统管理员'],
  );
  await page.context().close();
});

it('the form shows the same withdrawal end in every time zone', async () => {
  const { list } = await api('GET', '/diseases?pageSize=1');
  for (const timezoneId of ['Asia/Shanghai', 'UTC', 'America/New_York']) {
    const context = await app.browser.newContext({
      viewport: { width: 1440, height: 900 },
      locale: 'zh-CN',
      timezoneId,
    });
    context.setDefaultTimeout(10000);
    // Signed in by the stored token rather than the form, to keep this short.
    await context.addInitScript(
      (token) => localStorage.setItem('tidemarsh_token', token),
      adminToken,
    );
    const page = await context.newPage();
    await page.goto(`${app.baseURL}/#/disease`);
    const row = page.locator('.el-table__body tr', { hasText: list[0].disease_no }).first();
    await row.getByRole('button', { name: '用药' }).click();
    const dialog = page.locator('.el-dialog').filter({ hasText: '用药登记' });
    await dialog.waitFor();
    const until = dialog.locator('.med-until input');
    await setDate(field(dialog, '用药日期'), '2025-05-01');
    await setNumber(field(dialog, '用药天数'), 3);
    await setNumber(field(dialog, '休药期\\(天\\)'), 7);
    assert.equal(await until.inputValue(), '2025-05-10', timezoneId);
    // Across New York's short day in March.
    await setDate(field(dialog, '用药日期'), '2025-03-08');
    await setNumber(field(dialog, '用药天数'), 2);
    await setNumber(field(dialog, '休药期\\(天\\)'), 1);
    assert.equal(await until.inputValue(), '2025-03-10', timezoneId);
    // A drug whose dictionary entry holds 15 withdrawal days proposes them.
    await pick(page, field(dialog, '药品名称'), '氟苯尼考粉', '氟苯尼考粉');
    assert.equal(
      await field(dialog, '休药期\\(天\\)').locator('input').inputValue(),
      '15',
      timezoneId,
    );
    assert.equal(await until.inputValue(), '2025-03-24', timezoneId);
    await context.close();
  }
});

it('the drug is picked from the drug stock; one outside it is saved only as "不扣库存"', async () => {
  const pond = (await api('GET', '/ponds/options')).list.find((p) => p.pond_no === 'P03');
  await api('POST', '/diseases', { pond_id: pond.id, symptom: '体表寄生虫', deaths: 0 });
  const { list } = await api('GET', `/diseases?pond_id=${pond.id}`);
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/disease`);
  const row = page.locator('.el-table__body tr', { hasText: list[0].disease_no }).first();
  await row.getByRole('button', { name: '用药' }).click();
  const dialog = page.locator('.el-dialog').filter({ hasText: '用药登记' });
  await dialog.waitFor();
  const before = (await drugStock()).stock_qty;

  // The drug stock with what is on hand.
  await field(dialog, '药品名称').locator('.el-select__wrapper').click();
  const stocked = page.locator('.el-select-dropdown__item:visible', { hasText: DRUG });
  await stocked.waitFor();
  assert.equal(
    (await stocked.locator('.stock-picker__qty').textContent()).trim(),
    `库存 ${before} 瓶`,
  );
  await screenshot(page, 'medication-picker-1440x900');

  await field(dialog, '药品名称').locator('input').fill('自购硫酸铜');
  const outside = page.locator('.el-select-dropdown__item:visible', { hasText: '不扣库存' });
  assert.equal((await outside.textContent()).replace(/\s+/g, ''), '“自购硫酸铜”不扣库存');
  await outside.click();
  await setNumber(field(dialog, '领用数量'), 2);
  await dialog.getByRole('button', { name: '保存用药' }).click();
  await expectToast(page, 'success', '用药登记成功');
  const history = dialog.locator('.med-history .el-table__body tr', { hasText: '自购硫酸铜' });
  await history.locator('.tm-no-stock', { hasText: '未扣库存' }).waitFor();
  await screenshot(page, 'medication-no-stock-1440x900');
  assert.equal((await drugStock()).stock_qty, before);
  const saved = await api('GET', `/medications?disease_id=${list[0].id}`);
  assert.deepEqual(
    [saved.list[0].drug_name, saved.list[0].no_stock, saved.list[0].amount],
    ['自购硫酸铜', 1, 0],
  );
  await page.context().close();
});

// The harvest-and-sales page as the sales staff use it: the customer file,
// an order weighed out of a clean pond, payments until it is settled, the
// refusal of a pond under a withdrawal period, and the order export.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { inflateRawSync } from 'node:zlib';
import {
  expectToast,
  screenshot,
  signInThroughForm,
  startApp,
  ADMIN_PASSWORD,
} from './harness.mjs';

let app;
let token;
let page;

let heldPond;

const pad = (n) => String(n).padStart(2, '0');
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const today = dateText(new Date());
const money = (n) =>
  Number(n).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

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

async function addPond(pond_no, name) {
  await api('POST', '/ponds', {
    pond_no,
    name,
    area: 8,
    depth: 1.8,
    water_source: '河水',
    type: '土塘',
    status: '养殖中',
  });
  const { list } = await api('GET', '/ponds/options');
  return list.find((p) => p.pond_no === pond_no);
}

// The text of one file inside a .xlsx (a zip archive).
function zipEntry(bytes, name) {
  const buf = Buffer.from(bytes);
  let eocd = buf.length - 22;
  while (eocd >= 0 && buf.readUInt32LE(eocd) !== 0x06054b50) eocd -= 1;
  let at = buf.readUInt32LE(eocd + 16);
  const count = buf.readUInt16LE(eocd + 10);
  for (let i = 0; i < count; i += 1) {
    const method = buf.readUInt16LE(at + 10);
    const size = buf.readUInt32LE(at + 20);
    const nameLen = buf.readUInt16LE(at + 28);
    const extraLen = buf.readUInt16LE(at + 30);
    const commentLen = buf.readUInt16LE(at + 32);
    const local = buf.readUInt32LE(at + 42);
    const entry = buf.toString('utf8', at + 46, at + 46 + nameLen);
    if (entry === name) {
      const start = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
      const data = buf.subarray(start, start + size);
      return (method === 8 ? inflateRawSync(data) : data).toString('utf8');
    }
    at += 46 + nameLen + extraLen + commentLen;
  }
  throw new Error(`${name} not in the archive`);
}

// The first row of the sheet as texts, through the shared strings.
function headerRow(bytes) {
  const strings = [
    ...zipEntry(bytes, 'xl/sharedStrings.xml').matchAll(/<si>([\s\S]*?)<\/si>/g),
  ].map((m) => [...m[1].matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((t) => t[1]).join(''));
  const sheet = zipEntry(bytes, 'xl/worksheets/sheet1.xml');
  const row = sheet.match(/<row[^>]*r="1"[^>]*>([\s\S]*?)<\/row>/)[1];
  return [...row.matchAll(/<c[^>]*t="s"[^>]*>\s*<v>(\d+)<\/v>/g)].map((m) => strings[Number(m[1])]);
}

const dialog = (title) =>
  page.locator('.el-dialog').filter({ has: page.locator('.el-dialog__title', { hasText: title }) });
const field = (box, label) =>
  box.locator('.el-form-item').filter({
    has: page.locator('.el-form-item__label', {
      hasText: new RegExp(`^${label.replace(/[()]/g, '\\$&')}$`),
    }),
  });

async function pick(box, label, option) {
  await field(box, label).locator('.el-select').click();
  await page
    .locator('.el-select-dropdown:visible .el-select-dropdown__item')
    .filter({ hasText: option })
    .first()
    .click();
}

async function fillNumber(box, label, value) {
  const input = field(box, label).locator('input');
  await input.fill(String(value));
  await input.blur();
}

const orderRow = (orderNo) =>
  page.locator('.el-table__body-wrapper tr').filter({ hasText: orderNo });

before(async () => {
  app = await startApp();
  const res = await fetch(`${app.baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: ADMIN_PASSWORD }),
  });
  token = (await res.json()).data.token;
  const clean = await addPond('E01', '东岸清塘');
  heldPond = await addPond('E02', '西岸休药塘');
  // The fish sold: a sale names a batch or takes the pond's batch in farming.
  for (const pond of [clean, heldPond]) {
    await api('POST', '/batches', {
      pond_id: pond.id,
      species: '草鱼',
      stock_date: today,
      qty: 10000,
      size: '50g',
      unit_price: 0.5,
    });
  }
  await api('POST', '/diseases', { pond_id: heldPond.id, symptom: '烂鳃', deaths: 3 });
  const { list } = await api('GET', `/diseases?pond_id=${heldPond.id}`);
  await api('POST', `/diseases/${list[0].id}/medications`, {
    drug_name: '氟苯尼考粉',
    no_stock: true,
    start_date: today,
    days: 1,
    qty: 0,
    withdraw_days: 5,
  });
  page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/harvest`);
  await page.getByText('捕捞登记、销售出库与回款管理，休药期未到期禁止生成销售单').waitFor();
});
after(async () => {
  await app?.stop();
});

it('adds a customer on the customer tab', async () => {
  await page.getByRole('tab', { name: '客户档案' }).click();
  await page.getByRole('button', { name: '新增客户' }).click();
  const box = dialog('新增客户');
  await box.waitFor();
  await field(box, '客户名称').locator('input').fill('东港海鲜酒楼');
  await field(box, '联系人').locator('input').fill('周经理');
  await field(box, '联系电话').locator('input').fill('13612345678');
  await box.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await box.waitFor({ state: 'hidden' });
  const row = page
    .locator('.el-tab-pane:visible .el-table__body-wrapper tr')
    .filter({ hasText: '东港海鲜酒楼' });
  await row.waitFor();
  assert.match(await row.textContent(), /周经理.*13612345678.*现结/);
  await screenshot(page, 'harvest-customers-1440x900');
  await page.getByRole('tab', { name: '销售单据' }).click();
});

let orderNo;

it('weighs an order out of a clean pond and shows its number, amount and state', async () => {
  await page.getByRole('button', { name: '新增销售单' }).click();
  const box = dialog('新增销售单');
  await box.waitFor();
  await pick(box, '塘口', `E01 东岸清塘`);
  await fillNumber(box, '毛重(kg)', 1000);
  await fillNumber(box, '皮重(kg)', 35.5);
  assert.equal(await field(box, '净重(kg)').locator('input').inputValue(), '964.5');
  await fillNumber(box, '单价(元)', 12);
  assert.equal(await field(box, '销售金额').locator('input').inputValue(), '11,574.00 元');
  await pick(box, '客户', '东港海鲜酒楼');
  await field(box, '车牌号').locator('input').fill('粤B·20266');
  await screenshot(page, 'harvest-order-dialog-1440x900');
  await box.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await box.waitFor({ state: 'hidden' });

  orderNo = `C-${today.replaceAll('-', '')}-001`;
  const row = orderRow(orderNo);
  await row.waitFor();
  const text = await row.textContent();
  assert.match(text, /东岸清塘/);
  assert.match(text, /964\.5/);
  assert.match(text, /11,574\.00/);
  assert.match(text, /东港海鲜酒楼/);
  assert.match(text, /待回款/);
});

async function pay(amountShown, amount) {
  await orderRow(orderNo).getByRole('button', { name: '回款' }).click();
  const box = dialog('销售回款');
  await box.waitFor();
  assert.equal(await field(box, '回款金额').locator('input').inputValue(), amountShown);
  if (amount !== undefined) await fillNumber(box, '回款金额', amount);
  await box.getByRole('button', { name: '确认回款' }).click();
  await expectToast(page, 'success', '回款登记成功');
  await box.waitFor({ state: 'hidden' });
}

it('books a part payment, then the rest, and the order is settled', async () => {
  await pay('11574.00', 5000);
  await orderRow(orderNo).getByText('部分回款').waitFor();
  assert.match(await orderRow(orderNo).textContent(), /6,574\.00/); // still owed
  await pay('6574.00');
  await orderRow(orderNo).getByText('已结算').waitFor();
  assert.match(await orderRow(orderNo).textContent(), /11,574\.00.*已结算.*0\.00/);
  await screenshot(page, 'harvest-orders-1440x900');
});

it('shows the payment history, voids a payment and the order owes it again', async () => {
  const owed = async () => (await api('GET', '/harvests')).receivable;
  const before = await owed(); // the other orders of the farm
  await page.getByText(`应收合计 ${money(before)} 元`).waitFor();
  await orderRow(orderNo).getByRole('button', { name: '回款' }).click();
  const box = dialog('销售回款');
  await box.waitFor();
  const history = box.locator('.pay-history .el-table__body-wrapper tr');
  await history.nth(1).waitFor();
  assert.equal(await history.count(), 2);
  // Nothing is owed: no form to book more.
  assert.equal(await box.getByRole('button', { name: '确认回款' }).count(), 0);
  await screenshot(page, 'harvest-payment-history-1440x900');
  const part = history.filter({ hasText: '5,000.00' });
  await part.getByRole('button', { name: '作废' }).click();
  await page.locator('.el-message-box').getByRole('button', { name: '作废' }).click();
  await expectToast(page, 'success', '回款已作废');
  await part.getByText('已作废').waitFor();
  assert.equal(await field(box, '回款金额').locator('input').inputValue(), '5000.00');
  await box.getByRole('button', { name: '取消' }).click();
  await box.waitFor({ state: 'hidden' });
  await orderRow(orderNo).getByText('部分回款').waitFor();
  assert.match(await orderRow(orderNo).textContent(), /部分回款.*5,000\.00/);
  assert.equal(await owed(), Math.round((before + 5000) * 100) / 100);
  await page.getByText(`应收合计 ${money(before + 5000)} 元`).waitFor();
  await screenshot(page, 'harvest-orders-owed-1440x900');
  await pay('5000.00');
  await orderRow(orderNo).getByText('已结算').waitFor();
});

it('refuses a sale from a pond under a withdrawal period and keeps the dialog open', async () => {
  await page.getByRole('button', { name: '新增销售单' }).click();
  const box = dialog('新增销售单');
  await box.waitFor();
  await pick(box, '塘口', 'E02 西岸休药塘');
  await fillNumber(box, '毛重(kg)', 300);
  await fillNumber(box, '单价(元)', 10);
  await pick(box, '客户', '东港海鲜酒楼');
  await box.getByRole('button', { name: '保存' }).click();
  const until = new Date();
  until.setDate(until.getDate() + 5);
  await expectToast(
    page,
    'error',
    `该塘口处于休药期，${dateText(until)} 起方可出鱼销售（剩余 5 天）`,
  );
  assert.ok(await box.isVisible());
  await screenshot(page, 'harvest-withdraw-refusal-1440x900');
  await box.getByRole('button', { name: '取消' }).click();
  await box.waitFor({ state: 'hidden' });
  assert.equal(await orderRow(`C-${today.replaceAll('-', '')}-002`).count(), 0);
});

it('offers in the sales dialog the customers of the last customer search', async () => {
  await page.getByRole('tab', { name: '客户档案' }).click();
  const search = page.getByPlaceholder('搜索客户名称 / 联系人 / 电话');
  await search.fill('东港');
  await search.press('Enter');
  const rows = page.locator('.el-tab-pane:visible .el-table__body-wrapper tr');
  await rows.nth(1).waitFor({ state: 'detached' });
  assert.match(await rows.first().textContent(), /东港海鲜酒楼/);
  await page.getByRole('tab', { name: '销售单据' }).click();
  await page.getByRole('button', { name: '新增销售单' }).click();
  const box = dialog('新增销售单');
  await box.waitFor();
  await field(box, '客户').locator('.el-select').click();
  const options = page.locator('.el-select-dropdown:visible .el-select-dropdown__item');
  await options.first().waitFor();
  assert.deepEqual(await options.allTextContents(), ['东港海鲜酒楼']);
  await page.keyboard.press('Escape');
  await box.getByRole('button', { name: '取消' }).click();
  await box.waitFor({ state: 'hidden' });
});

it('exports the order list with its header row', async () => {
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: '导出 Excel' }).click();
  const file = await download;
  assert.equal(file.suggestedFilename().endsWith('.xlsx'), true, file.suggestedFilename());
  const bytes = readFileSync(await file.path());
  assert.deepEqual(headerRow(bytes), [
    '销售单号',
    '出鱼日期',
    '塘口',
    '批次',
    '品种',
    '毛重(kg)',
    '皮重(kg)',
    '净重(kg)',
    '单价(元)',
    '销售金额(元)',
    '客户',
    '结算状态',
    '已回款(元)',
    '车牌号',
    '押运人',
  ]);
  assert.ok(zipEntry(bytes, 'xl/sharedStrings.xml').includes(orderNo));
});

// The batch records and the certificates as the farm prints them: each of
// the three records printed to PDF (text, page numbers, the head on every
// page), a certificate issued from an order row and printed one per A5 page
// with a QR code that decodes to its number and content digest, three
// printed two per A4 page, a voided one struck through, and the refusal
// inside a withdrawal period.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { adminApi } from './api.mjs';
import { ARTIFACTS, expectToast, screenshot, signInThroughForm, startApp } from './harness.mjs';
import { sheetRows } from './xlsx.mjs';

let app;
let api;
let page;
let pond;
let batch;
let orderNos = [];

const pad = (n) => String(n).padStart(2, '0');
const dateText = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const today = dateText(new Date());
// A batch stocked and sold out in 2025, long past its withdrawal periods.
const day = (n) => dateText(new Date(2025, 0, 10 + n));

function pdfPath(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, `${name}.pdf`);
}
// Prints the page as it is set up for printing to test-artifacts/<name>.pdf
// and renders its pages as PNG beside it; resolves to {pages, size, text}
// with the text of each page.
async function printToPdf(name) {
  const file = pdfPath(name);
  writeFileSync(file, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const pages = Number(info.match(/^Pages:\s+(\d+)/m)[1]);
  const size = info.match(/^Page size:\s+(.+)$/m)[1];
  const text = [];
  for (let i = 1; i <= pages; i += 1)
    text.push(
      execFileSync('pdftotext', ['-f', String(i), '-l', String(i), file, '-'], {
        encoding: 'utf8',
      }),
    );
  execFileSync('pdftoppm', ['-png', '-r', '80', file, path.join(ARTIFACTS, name)]);
  return { pages, size, text, file };
}

// window.print() counted instead of opening the browser's dialog, so the
// page stays in the state it prints in for page.pdf.
async function stubPrint() {
  await page.evaluate(() => {
    window.__printed = 0;
    window.print = () => {
      window.__printed += 1;
    };
  });
}
const printedCount = () => page.evaluate(() => window.__printed);

const dialog = (title) =>
  page.locator('.el-dialog').filter({ has: page.locator('.el-dialog__title', { hasText: title }) });
const field = (box, label) =>
  box.locator('.el-form-item').filter({
    has: page.locator('.el-form-item__label', { hasText: new RegExp(`^${label}$`) }),
  });

before(async () => {
  app = await startApp();
  api = await adminApi(app.baseURL);
  await api('PUT', '/farm', {
    name: '潮田水产养殖场',
    phone: '020-12345678',
    manager: '李明',
    area: 120,
    producer_contact: '李明 13800138000',
    origin: '广东省佛山市南海区九江镇',
    cert_basis: '自我承诺',
  });
  await api('POST', '/ponds', {
    pond_no: 'DA1',
    name: '档案塘',
    area: 12.5,
    depth: 1.8,
    water_source: '河水',
    type: '土塘',
  });
  pond = (await api('GET', '/ponds/options')).list.find((p) => p.pond_no === 'DA1');
  const made = await api('POST', '/batches', {
    pond_id: pond.id,
    species: '草鱼',
    stock_date: day(0),
    qty: 10000,
    size: '50g',
    unit_price: 0.5,
    supplier: '珠江苗种场',
  });
  batch = { id: made.id, batch_no: made.batch_no };
  for (const [n, avg] of [
    [50, 250],
    [110, 600],
  ])
    await api('POST', `/batches/${batch.id}/samples`, {
      sample_date: day(n),
      sample_qty: 50,
      avg_weight: avg,
      survival_rate: 95,
    });
  // Two feeds from two suppliers, enough feedings to fill several pages.
  for (const [name, supplier] of [
    ['档案草鱼料A', '甲饲料厂'],
    ['档案草鱼料B', '乙饲料厂'],
  ]) {
    await api('POST', '/stocks', { name, category: '饵料', unit: 'kg', safety_stock: 0 });
    const item = (await api('GET', `/stocks?keyword=${encodeURIComponent(name)}`)).list[0];
    await api('POST', `/stocks/${item.id}/in`, {
      qty: 100000,
      price: 4.2,
      supplier,
      flow_date: day(-5),
    });
  }
  for (let i = 0; i < 70; i += 1)
    await api('POST', '/feeds', {
      log_date: day(5 + i * 2),
      pond_id: pond.id,
      batch_id: batch.id,
      feed_name: i % 3 === 0 ? '档案草鱼料B' : '档案草鱼料A',
      qty: 40 + (i % 5) * 5,
      times: 2,
      method: '人工投喂',
    });
  for (let i = 0; i < 12; i += 1)
    await api('POST', '/waters', {
      log_time: `${day(10 + i * 12)} 08:00:00`,
      pond_id: pond.id,
      temp: 22 + i * 0.5,
      ph: 7.4,
      do: 6.1,
      nh3: 0.2,
      no2: 0.05,
      transparency: 35,
    });
  await api('POST', '/diseases', {
    pond_id: pond.id,
    batch_id: batch.id,
    symptom: '烂鳃、离群',
    diagnosis: '细菌性烂鳃病',
    deaths: 12,
    found_time: `${day(80)} 07:30:00`,
  });
  const disease = (await api('GET', `/diseases?pond_id=${pond.id}`)).list[0];
  for (const [drug, start, wd] of [
    ['氟苯尼考粉', day(81), 15],
    ['聚维酮碘溶液', day(84), 7],
  ])
    await api('POST', `/diseases/${disease.id}/medications`, {
      drug_name: drug,
      no_stock: true,
      dose: '10g/100kg 鱼',
      method: '拌料投喂',
      start_date: start,
      days: 3,
      qty: 0,
      withdraw_days: wd,
    });
  await api('POST', '/customers', { name: '鑫源水产' });
  await api('POST', '/customers', { name: '东港海鲜酒楼' });
  const customers = (await api('GET', '/customers')).list;
  const id = (name) => customers.find((c) => c.name === name).id;
  for (const [n, net, who] of [
    [150, 3000, '鑫源水产'],
    [155, 1500.5, '东港海鲜酒楼'],
    [160, 2200, '鑫源水产'],
  ]) {
    const order = await api('POST', '/harvests', {
      pond_id: pond.id,
      batch_id: batch.id,
      customer_id: id(who),
      net,
      price: 16,
      harvest_date: day(n),
      plate: '粤E·12345',
    });
    orderNos.push(order.order_no);
  }
  await api('POST', `/batches/${batch.id}/finish`);

  page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
});
after(async () => {
  await app?.stop();
});

it('opens the batch records from the batch list', async () => {
  await page.goto(`${app.baseURL}/#/batch`);
  const row = page.locator('.el-table__body-wrapper tr').filter({ hasText: batch.batch_no });
  await row.getByTitle('查看档案').click();
  await page.waitForURL(new RegExp(`#/record\\?batch=${batch.id}$`));
  await page.locator('.sheet__title', { hasText: '水产养殖生产记录' }).waitFor();
  assert.equal(await page.locator('.side-menu__item[data-menu="record"]').textContent(), '档案');
  await screenshot(page, 'record-production-1440x900');
});

const caption = () =>
  `潮田水产养殖场 · 塘口 DA1 档案塘 · 批次 ${batch.batch_no} 草鱼 · 养殖期间 ${day(0)} 至 ${day(160)}`;
const flat = (s) => s.replace(/\s+/g, '');

// Each printed page carries the head of the record and its own number.
function checkPages(pdf, title) {
  assert.match(pdf.size, /\(A4\)/);
  assert.ok(flat(pdf.text[0]).includes(title), `${title} on page 1`);
  pdf.text.forEach((t, i) => {
    assert.ok(flat(t).includes(flat(caption())), `the head on page ${i + 1}`);
    assert.ok(flat(t).includes(`第${i + 1}页/共${pdf.pages}页`), `number on page ${i + 1}`);
  });
}

it('prints the production record on A4 with its head and numbers on every page', async () => {
  await stubPrint();
  await page.getByRole('button', { name: '打印' }).click();
  assert.equal(await printedCount(), 1);
  const pdf = await printToPdf('record-production');
  assert.ok(pdf.pages >= 3, `70 feedings span pages (got ${pdf.pages})`);
  checkPages(pdf, '水产养殖生产记录');
  const all = flat(pdf.text.join(''));
  for (const want of ['珠江苗种场', '甲饲料厂', '乙饲料厂', '档案草鱼料A', '水质监测', '生长情况'])
    assert.ok(all.includes(want), want);
  assert.ok(!all.includes('导出Excel') && !all.includes('塘口管理'), 'no buttons or menu');
});

it('exports the production record as one dated log', async () => {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: '导出 Excel' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), `水产养殖生产记录_${batch.batch_no}.xlsx`);
  const rows = sheetRows(readFileSync(await download.path()));
  assert.deepEqual(rows[0], ['日期', '类别', '项目', '数量', '来源', '说明', '记录人']);
  assert.deepEqual(rows[1].slice(0, 5), [day(0), '放苗', '草鱼 50g', '10000 尾', '珠江苗种场']);
  // stocking, 2 samples, 70 feedings, 12 water readings
  assert.equal(rows.length, 1 + 1 + 2 + 70 + 12);
  assert.ok(rows.some((r) => r[1] === '投喂' && r[4] === '乙饲料厂'));
});

it('prints the medication and the sales records', async () => {
  await page.getByRole('tab', { name: '用药记录' }).click();
  await page.locator('.sheet__title', { hasText: '水产养殖用药记录' }).waitFor();
  await stubPrint();
  await page.getByRole('button', { name: '打印' }).click();
  let pdf = await printToPdf('record-medication');
  assert.equal(pdf.pages, 1);
  checkPages(pdf, '水产养殖用药记录');
  let all = flat(pdf.text.join(''));
  for (const want of ['烂鳃、离群', '氟苯尼考粉', '聚维酮碘溶液', `15天，至${day(81 + 2 + 15)}`])
    assert.ok(all.includes(flat(want)), want);
  await screenshot(page, 'record-medication-1440x900');

  await page.getByRole('tab', { name: '销售记录' }).click();
  await page.locator('.sheet__title', { hasText: '水产品销售记录' }).waitFor();
  await stubPrint();
  await page.getByRole('button', { name: '打印' }).click();
  pdf = await printToPdf('record-sales');
  assert.equal(pdf.pages, 1);
  checkPages(pdf, '水产品销售记录');
  all = flat(pdf.text.join(''));
  for (const want of [...orderNos, '鑫源水产', '东港海鲜酒楼', '6,700.5'])
    assert.ok(all.includes(want), want);
});

let firstCert;

it('issues a certificate from the order row and prints it one per A5 page', async () => {
  await page.goto(`${app.baseURL}/#/harvest`);
  const row = page.locator('.el-table__body-wrapper tr').filter({ hasText: orderNos[0] });
  await row.getByRole('button', { name: '合格证', exact: true }).click();
  const box = dialog('开具合格证');
  await box.waitFor();
  assert.equal(await field(box, '产品名称').locator('input').inputValue(), '草鱼');
  assert.equal(await field(box, '数量（重量）').locator('input').inputValue(), '3000.00');
  assert.equal(await field(box, '购买方').locator('input').inputValue(), '鑫源水产');
  assert.equal(await field(box, '产地').locator('input').inputValue(), '广东省佛山市南海区九江镇');
  assert.equal(await field(box, '联系方式').locator('input').inputValue(), '李明 13800138000');
  assert.equal(await field(box, '开具日期').locator('input').inputValue(), today);
  await field(box, '承诺依据').getByText('委托检测').click();
  await box.getByRole('button', { name: '开具' }).click();
  await box.getByText('选择自行检测或委托检测时，请填写检测报告编号').waitFor();
  await field(box, '检测报告编号').locator('input').fill('JC-2025-0610');
  await screenshot(page, 'certificate-form-1440x900');
  await box.getByRole('button', { name: '开具' }).click();
  await page.locator('.el-message--success').filter({ hasText: '已开具合格证' }).first().waitFor();

  const print = dialog('打印合格证');
  await print.waitFor();
  const cardNo = await print.locator('.cert').getAttribute('data-cert-no');
  assert.match(cardNo, new RegExp(`^HG${today.slice(0, 4)}-\\d{4}$`));
  await screenshot(page, 'certificate-preview-1440x900');
  await stubPrint();
  await print.getByRole('button', { name: '打印（每页一张）' }).click();
  await page.waitForFunction(() => window.__printed === 1);
  const pdf = await printToPdf('certificate-a5');
  assert.equal(pdf.pages, 1);
  assert.match(pdf.size, /\(A5\)/);
  const text = flat(pdf.text[0]);
  for (const want of [
    '承诺达标合格证',
    cardNo,
    '不使用禁用的农药、兽药及其他化合物',
    '遵守兽药休药期规定',
    '使用的常规农药、兽药残留不超过国家标准',
    '☑委托检测',
    'JC-2025-0610',
    '草鱼',
    '3,000.00kg',
    '广东省佛山市南海区九江镇',
    '潮田水产养殖场',
    '李明13800138000',
    '鑫源水产',
    today,
  ])
    assert.ok(text.includes(flat(want)), want);

  // The QR code holds the number and the digest of the content as issued.
  const { list } = await api('GET', `/certificates?keyword=${cardNo}`);
  firstCert = await api('GET', `/certificates/${list[0].id}`);
  assert.equal(firstCert.digest, createHash('sha256').update(firstCert.content).digest('hex'));
  execFileSync('pdftoppm', ['-png', '-r', '300', '-singlefile', pdf.file, `${pdf.file}-300`]);
  const decoded = execFileSync('zbarimg', ['--raw', '-q', `${pdf.file}-300.png`], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'ignore'], // it complains of the missing system bus
  }).trim();
  assert.equal(decoded, `承诺达标合格证\n编号:${cardNo}\nSHA-256:${firstCert.digest}`);
  await print.getByRole('button', { name: '关闭', exact: true }).click();
});

it('keeps the certificates: two per A4 page, a voided one struck through', async () => {
  for (const no of orderNos.slice(1)) {
    const { list } = await api('GET', `/harvests?keyword=${no}`);
    const draft = await api('GET', `/harvests/${list[0].id}/certificate-draft`);
    await api('POST', '/certificates', draft);
  }
  await page.getByRole('tab', { name: '合格证' }).click();
  const tab = page.locator('.el-tab-pane:visible');
  await tab.locator('.el-table__body-wrapper tr').nth(2).waitFor();
  await tab.getByRole('button', { name: '打印本页有效合格证' }).click();
  const print = dialog('打印合格证');
  await print.locator('.cert').nth(2).waitFor();
  await stubPrint();
  await print.getByRole('button', { name: '打印（A4 每页两张）' }).click();
  await page.waitForFunction(() => window.__printed === 1);
  const pdf = await printToPdf('certificates-a4');
  assert.equal(pdf.pages, 2);
  assert.match(pdf.size, /\(A4\)/);
  assert.equal((pdf.text[0].match(/承\s*诺\s*达\s*标\s*合\s*格\s*证/g) || []).length >= 2, true);
  await print.getByRole('button', { name: '关闭', exact: true }).click();

  const row = tab.locator('.el-table__body-wrapper tr').filter({ hasText: firstCert.cert_no });
  await row.getByRole('button', { name: '作废' }).click();
  const prompt = page.locator('.el-message-box');
  await prompt.locator('input').fill('检测报告编号写错');
  await prompt.getByRole('button', { name: '作废' }).click();
  await expectToast(page, 'success', '合格证已作废');
  await row.getByText('检测报告编号写错').waitFor();
  const line = await row
    .locator('.cert-void')
    .first()
    .evaluate((el) => getComputedStyle(el).textDecorationLine);
  assert.equal(line, 'line-through');
  await screenshot(page, 'certificate-list-1440x900');
});

it('refuses a certificate while the pond is within a withdrawal period', async () => {
  await api('POST', '/ponds', {
    pond_no: 'WD1',
    name: '休药塘',
    area: 5,
    depth: 1.5,
    water_source: '河水',
    type: '土塘',
  });
  const held = (await api('GET', '/ponds/options')).list.find((p) => p.pond_no === 'WD1');
  await api('POST', '/batches', {
    pond_id: held.id,
    species: '草鱼',
    stock_date: today,
    qty: 1000,
    size: '50g',
    unit_price: 0.5,
  });
  const customer = (await api('GET', '/customers')).list[0];
  const order = await api('POST', '/harvests', {
    pond_id: held.id,
    customer_id: customer.id,
    net: 100,
    price: 10,
    harvest_date: today,
  });
  await api('POST', '/diseases', { pond_id: held.id, symptom: '白点', deaths: 0 });
  const disease = (await api('GET', `/diseases?pond_id=${held.id}`)).list[0];
  await api('POST', `/diseases/${disease.id}/medications`, {
    drug_name: '敌百虫',
    no_stock: true,
    start_date: today,
    days: 1,
    qty: 0,
    withdraw_days: 10,
  });
  await page.getByRole('tab', { name: '销售单据' }).click();
  await page.reload();
  const row = page.locator('.el-table__body-wrapper tr').filter({ hasText: order.order_no });
  await row.getByRole('button', { name: '合格证', exact: true }).click();
  await page
    .locator('.el-message--error')
    .filter({ hasText: /^该塘口处于休药期，.* 起方可出鱼销售（剩余 10 天）$/ })
    .waitFor();
  assert.equal(await dialog('开具合格证').isVisible(), false);
});

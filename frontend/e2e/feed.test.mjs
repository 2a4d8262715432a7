// Stock and feeding as a farm manager uses them: receive feed, log a feeding
// that takes it out of stock, read the refusal when stock is short, export.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { expectToast, screenshot, signInThroughForm, startApp } from './harness.mjs';
import {
  apiAs,
  cell,
  dialog,
  fillNumber,
  fillText,
  hasSettingsRoutes,
  pick,
  row,
  rowAction,
  signInToken,
  typeIntoSelect,
} from './records.mjs';
import { sheetRows } from './xlsx.mjs';

let app;
let admin;
let ready = false;
let pond;
let batch;

before(async () => {
  app = await startApp();
  admin = await signInToken(app.baseURL);
  ready = await hasSettingsRoutes(app.baseURL, admin);
  if (!ready) return;
  const call = async (method, path, body) => {
    const r = await apiAs(app.baseURL, admin, method, path, body);
    assert.equal(r.status, 200, `${method} ${path}: ${JSON.stringify(r.answer)}`);
    return r.answer.data;
  };
  await call('POST', '/ponds', {
    pond_no: 'F01',
    name: '投喂试验塘',
    area: 8,
    depth: 2,
    water_source: '河水',
    type: '土塘',
  });
  pond = (await call('GET', '/ponds/options')).list.find((p) => p.pond_no === 'F01');
  // 10000 fish at 50 g (500 kg), sampled at 250 g and 90 %: 2250 kg, 1750 kg gained.
  batch = await call('POST', '/batches', {
    pond_id: pond.id,
    species: '草鱼',
    stock_date: '2026-03-01',
    qty: 10000,
    size: '50 g',
  });
  await call('POST', `/batches/${batch.id}/samples`, {
    sample_date: '2026-06-01',
    avg_weight: 250,
    survival_rate: 90,
  });
});
after(async () => {
  await app?.stop();
});

async function stockOf(name) {
  const r = await apiAs(app.baseURL, admin, 'GET', `/stocks?keyword=${encodeURIComponent(name)}`);
  return r.answer.data.list.find((i) => i.name === name);
}

async function search(page, placeholder, text) {
  const box = page.getByPlaceholder(placeholder);
  await box.fill(text);
  await box.press('Enter');
}

it('receives feed, feeds it, refuses a shortage and exports the feeding list', async (t) => {
  if (!ready) return t.skip('the dictionary and export routes are not in this build');
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);

  // A new stock item and a receipt of 200 kg at 4 yuan.
  await page.goto(`${app.baseURL}/#/stock`);
  await page.getByRole('button', { name: '新增存货' }).click();
  const sd = dialog(page, '新增存货');
  await sd.waitFor();
  await fillText(sd, '存货名称', '试验膨化料');
  await fillNumber(sd, '安全库存', 60);
  await sd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await sd.waitFor({ state: 'hidden' });
  await search(page, '搜索编码 / 名称 / 规格', '试验膨化料');
  await page.getByText('共 1 项存货').waitFor();
  assert.equal(await cell(page, row(page, '试验膨化料'), '状态'), '库存不足');
  await rowAction(page, '试验膨化料', '入库');
  const inDlg = dialog(page, '采购入库');
  await inDlg.waitFor();
  await fillNumber(inDlg, '入库数量', 200);
  await fillNumber(inDlg, '入库单价', 4);
  await inDlg.getByText('入库金额 800.00 元，系统按加权平均法更新库存均价。').waitFor();
  await screenshot(page, 'stock-in-1440x900');
  await inDlg.getByRole('button', { name: '确认入库' }).click();
  await expectToast(page, 'success', '入库成功');
  await page.waitForFunction(() =>
    document.querySelector('.paged-table tr.el-table__row')?.textContent.includes('200'),
  );
  const item = row(page, '试验膨化料');
  assert.match(await cell(page, item, '库存量'), /^200\s*kg$/);
  assert.equal(await cell(page, item, '库存金额'), '800.00');
  assert.equal(await cell(page, item, '状态'), '正常');

  // A feeding of 150 kg takes it out of stock and shows the coefficient.
  await page.goto(`${app.baseURL}/#/feed`);
  await page.getByRole('button', { name: '登记投喂' }).click();
  const fd = dialog(page, '登记投喂');
  await fd.waitFor();
  await pick(fd, '塘口', `F01 投喂试验塘`);
  await pick(fd, '养殖批次', `${batch.batch_no} 草鱼`);
  await typeIntoSelect(fd, '饵料名称', '试验膨化料');
  await fillNumber(fd, '投喂量(kg)', 150);
  await screenshot(page, 'feed-dialog-1440x900');
  await fd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await fd.waitFor({ state: 'hidden' });
  await search(page, '搜索饵料 / 操作人', '试验膨化料');
  await page.getByText('共 1 条记录').waitFor();
  const fed = row(page, '试验膨化料');
  assert.equal(await cell(page, fed, '批次'), batch.batch_no);
  assert.equal(await cell(page, fed, '投喂量(kg)'), '150');
  assert.equal(await cell(page, fed, '饵料成本'), '600.00');
  assert.equal(await cell(page, fed, '饵料系数'), '0.09'); // 150 / 1750
  assert.equal(await cell(page, fed, '状态'), '正常');
  assert.equal((await stockOf('试验膨化料')).stock_qty, 50);

  // 100 kg more than the 50 left: the server's refusal, the dialog stays open, nothing saved.
  await page.getByRole('button', { name: '登记投喂' }).click();
  await fd.waitFor();
  await pick(fd, '塘口', `F01 投喂试验塘`);
  await typeIntoSelect(fd, '饵料名称', '试验膨化料');
  await fillNumber(fd, '投喂量(kg)', 100);
  // The reopened form starts clean: no field in red once it is filled in.
  assert.deepEqual(await fd.locator('.el-form-item__error').allTextContents(), []);
  await fd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'error', '饵料库存不足，当前库存 50.00，请先补货入库');
  assert.equal(await fd.isVisible(), true);
  await screenshot(page, 'feed-refused-1440x900');
  await fd.getByRole('button', { name: '取消' }).click();
  await fd.waitFor({ state: 'hidden' });
  assert.equal((await stockOf('试验膨化料')).stock_qty, 50);
  await page.getByText('共 1 条记录').waitFor();

  // The stock page marks the item low and lists both movements.
  await page.goto(`${app.baseURL}/#/stock`);
  await search(page, '搜索编码 / 名称 / 规格', '试验膨化料');
  await page.getByText('共 1 项存货').waitFor();
  assert.equal(await cell(page, row(page, '试验膨化料'), '状态'), '库存不足');
  await rowAction(page, '试验膨化料', '流水');
  const drawer = page.getByRole('dialog', { name: '库存台账 · 试验膨化料' });
  await drawer.locator('tbody tr').nth(1).waitFor();
  const types = await drawer
    .locator('tbody tr')
    .evaluateAll((rows) => rows.map((r) => r.querySelectorAll('td')[1].textContent.trim()));
  assert.deepEqual(types.sort(), ['投喂领用', '采购入库'].sort());
  await screenshot(page, 'stock-flows-1440x900');
  await page.keyboard.press('Escape');

  // Export of the feeding list through the browser download.
  await page.goto(`${app.baseURL}/#/feed`);
  await search(page, '搜索饵料 / 操作人', '试验膨化料');
  await page.getByText('共 1 条记录').waitFor();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: '导出 Excel' }).click(),
  ]);
  assert.match(download.suggestedFilename(), /^投喂记录.*\.xlsx$/);
  const rows = sheetRows(readFileSync(await download.path()));
  assert.deepEqual(rows[0], [
    '投喂日期',
    '塘口',
    '批次',
    '饵料名称',
    '投喂量(kg)',
    '次数',
    '方式',
    '操作人',
    '单价',
    '金额(元)',
    '饵料系数',
    '状态',
    '备注',
  ]);
  assert.equal(rows.length, 2);
  assert.deepEqual(rows[1].slice(1, 5), ['投喂试验塘', batch.batch_no, '试验膨化料', '150']);
  await page.context().close();
});

it('picks the feed from the feed stock and saves one outside it only as "不扣库存"', async (t) => {
  if (!ready) return t.skip('the dictionary and export routes are not in this build');
  const call = async (method, path, body) => {
    const r = await apiAs(app.baseURL, admin, method, path, body);
    assert.equal(r.status, 200, `${method} ${path}: ${JSON.stringify(r.answer)}`);
    return r.answer.data;
  };
  await call('POST', '/stocks', { name: '选料试验颗粒', category: '饵料', unit: 'kg' });
  // A drug is not offered as a feed.
  await call('POST', '/stocks', { name: '选料试验药', category: '渔药', unit: '瓶' });
  const item = await stockOf('选料试验颗粒');
  await call('POST', `/stocks/${item.id}/in`, { qty: 120, price: 5, flow_date: '2026-03-01' });

  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/feed`);
  await page.getByRole('button', { name: '登记投喂' }).click();
  const fd = dialog(page, '登记投喂');
  await fd.waitFor();
  await pick(fd, '塘口', `F01 投喂试验塘`);
  const picker = fd.locator('.el-form-item', { hasText: '饵料名称' });
  await picker.locator('.el-select__wrapper').click();
  const menu = page.locator('.el-select-dropdown:visible');
  const offered = menu.locator('.el-select-dropdown__item', { hasText: '选料试验颗粒' });
  await offered.waitFor();
  assert.equal((await offered.locator('.stock-picker__qty').textContent()).trim(), '库存 120 kg');
  assert.equal(await menu.getByText('选料试验药').count(), 0);
  await screenshot(page, 'feed-picker-open-1440x900');

  // A name no item has is not taken by Enter alone: it needs the choice.
  await picker.locator('input').fill('自配发酵料');
  const none = menu.locator('.el-select-dropdown__item', { hasText: '不扣库存' });
  assert.equal((await none.textContent()).replace(/\s+/g, ''), '“自配发酵料”不扣库存');
  assert.equal(await menu.locator('.el-select-dropdown__item').count(), 1);
  await screenshot(page, 'feed-picker-no-stock-1440x900');
  await none.click();
  await picker.locator('.el-tag', { hasText: '不扣库存' }).waitFor();
  await fillNumber(fd, '投喂量(kg)', 35);
  await fd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await fd.waitFor({ state: 'hidden' });

  await search(page, '搜索饵料 / 操作人', '自配发酵料');
  await page.getByText('共 1 条记录').waitFor();
  const fed = row(page, '自配发酵料');
  assert.equal((await cell(page, fed, '饵料名称')).replace(/\s+/g, ''), '自配发酵料未扣库存');
  await fed.locator('.tm-no-stock', { hasText: '未扣库存' }).waitFor();
  assert.equal(await cell(page, fed, '饵料成本'), '0.00');
  await search(page, '搜索饵料 / 操作人', '');
  await fed.waitFor();
  await screenshot(page, 'feed-list-no-stock-1440x900');
  assert.equal((await stockOf('选料试验颗粒')).stock_qty, 120);

  // The server holds the same rule for a caller that skips the form.
  const refused = await apiAs(app.baseURL, admin, 'POST', '/feeds', {
    log_date: '2026-06-02',
    pond_id: pond.id,
    feed_name: '自配发酵料',
    qty: 5,
  });
  assert.equal(refused.status, 400);
  assert.equal(refused.answer.message, '饵料不在库存中，请选择库存物品或选择不扣库存');
  await page.context().close();
});

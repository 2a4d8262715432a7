// The fish count as a pond worker and a manager keep it: deaths recorded
// from the feeding row of the pond, the batch's ledger and figures moving
// with them, a stocktake resetting the count, and a death more than stand
// refused.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { expectToast, screenshot, signInThroughForm, startApp } from './harness.mjs';
import {
  apiAs,
  cell,
  dialog,
  fillNumber,
  hasSettingsRoutes,
  pick,
  row,
  rowAction,
  signInToken,
} from './records.mjs';

let app;
let admin;
let ready = false;
let batch;

const call = async (method, path, body) => {
  const r = await apiAs(app.baseURL, admin, method, path, body);
  assert.equal(r.status, 200, `${method} ${path}: ${JSON.stringify(r.answer)}`);
  return r.answer.data;
};

before(async () => {
  app = await startApp();
  admin = await signInToken(app.baseURL);
  ready = await hasSettingsRoutes(app.baseURL, admin);
  if (!ready) return;
  await call('POST', '/ponds', {
    pond_no: 'L01',
    name: '台账试验塘',
    area: 6,
    depth: 2,
    water_source: '河水',
    type: '土塘',
  });
  const pond = (await call('GET', '/ponds/options')).list.find((p) => p.pond_no === 'L01');
  // 10000 fish at 50 g: 500 kg.
  batch = await call('POST', '/batches', {
    pond_id: pond.id,
    species: '草鱼',
    stock_date: '2026-03-01',
    qty: 10000,
    size: '50 g',
  });
  await call('POST', '/stocks', { name: '台账试验料', category: '饵料', unit: 'kg' });
  const item = (await call('GET', `/stocks?keyword=${encodeURIComponent('台账试验料')}`)).list[0];
  await call('POST', `/stocks/${item.id}/in`, { qty: 500, price: 4 });
  await call('POST', '/feeds', {
    log_date: '2026-04-01',
    pond_id: pond.id,
    batch_id: batch.id,
    feed_name: '台账试验料',
    qty: 50,
    times: 2,
  });
});
after(async () => {
  await app?.stop();
});

async function batchRow() {
  const r = await apiAs(app.baseURL, admin, 'GET', `/batches?keyword=${batch.batch_no}`);
  return r.answer.data.list.find((b) => b.id === batch.id);
}

it('records deaths from the feeding page and the batch shows the new count', async (t) => {
  if (!ready) return t.skip('the dictionary and export routes are not in this build');
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);

  // 300 fish die, entered on the pond's feeding row.
  await page.goto(`${app.baseURL}/#/feed`);
  await row(page, '台账试验料').waitFor();
  await rowAction(page, '台账试验料', '死亡');
  const dd = dialog(page, '登记死亡');
  await dd.waitFor();
  await dd.getByText(`台账试验塘 · ${batch.batch_no}`).waitFor();
  await fillNumber(dd, '死亡尾数', 300);
  await pick(dd, '死亡原因', '缺氧浮头');
  await screenshot(page, 'death-dialog-1440x900');
  await dd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '死亡记录已保存，存塘尾数已更新');
  await dd.waitFor({ state: 'hidden' });
  const after300 = await batchRow();
  assert.equal(after300.survival_rate, 97);
  assert.equal(after300.est_weight, 485); // 9700 × 50 g

  // The batch page: survival and standing weight moved; the ledger explains them.
  await page.goto(`${app.baseURL}/#/batch`);
  const br = row(page, batch.batch_no);
  await br.waitFor();
  assert.match(await cell(page, br, '成活率'), /^97(\.0)?%$/);
  assert.match(await cell(page, br, '存塘估算'), /^485(\.00)?\s*kg$/);
  await rowAction(page, batch.batch_no, '台账');
  const ld = dialog(page, `存塘台账 · ${batch.batch_no}`);
  await ld.waitFor();
  await ld.locator('[data-test="ledger-standing"]').getByText('9,700').waitFor();
  const table = ld.locator('[data-test="ledger-table"] tbody tr');
  const lines = await table.evaluateAll((rows) =>
    rows.map((r) => [...r.querySelectorAll('td')].slice(0, 2).map((td) => td.textContent.trim())),
  );
  assert.deepEqual(lines, [
    ['放苗', '10,000'],
    ['死亡 · 缺氧浮头', '-300'],
    ['出鱼', '0'],
    ['存塘', '9,700'],
  ]);
  await ld.locator('[data-chart="ledger"] canvas').waitFor();
  await screenshot(page, 'batch-ledger-1440x900');

  // More deaths than stand: refused with the day and the count, nothing saved.
  await ld.getByRole('button', { name: '登记死亡' }).click();
  await dd.waitFor();
  await fillNumber(dd, '死亡尾数', 9701);
  await dd.getByRole('button', { name: '保存' }).click();
  await page
    .locator('.el-message--error')
    .getByText(/^出塘尾数超过存塘尾数：\d{4}-\d{2}-\d{2} 存塘将为 -1 尾，请核对尾数或先盘点$/)
    .waitFor();
  assert.equal(await dd.isVisible(), true);
  await dd.getByRole('button', { name: '取消' }).click();
  assert.equal((await batchRow()).est_weight, 485);
  await dd.waitFor({ state: 'hidden' });

  // A stocktake counts 9000 at 60 g: the count resets, the variance shows.
  await ld.getByRole('button', { name: '盘塘' }).click();
  const sd = dialog(page, `盘塘 · ${batch.batch_no}`);
  await sd.waitFor();
  await fillNumber(sd, '存塘尾数', 9000);
  await fillNumber(sd, '平均体重(g)', 60);
  await sd.getByRole('button', { name: '保存盘点' }).click();
  // 485 kg on the book (9700 × 50 g), 540 kg counted.
  await page
    .locator('.el-message--success')
    .getByText(/^盘点已保存：差异 -700 尾 \/ 55 kg，折合 [\d,.]+ 元$/)
    .waitFor();
  await sd.waitFor({ state: 'hidden' });
  await ld.locator('[data-test="ledger-standing"]').getByText('9,000').waitFor();
  const take = ld.locator('[data-test="ledger-stocktakes"] tbody tr').first();
  await take.getByText('-700').waitFor();
  assert.equal((await batchRow()).est_weight, 540); // 9000 × 60 g
  await screenshot(page, 'batch-ledger-stocktake-1440x900');
  await page.context().close();
});

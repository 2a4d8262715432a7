// Ponds and batches as a farm manager uses them, and a worker's view.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { expectToast, screenshot, signInThroughForm, startApp } from './harness.mjs';
import {
  apiAs,
  cell,
  dialog,
  field,
  fillNumber,
  fillText,
  hasSettingsRoutes,
  pick,
  row,
  rowAction,
  signInAs,
  signInToken,
} from './records.mjs';

let app;
let admin;
let ready = false;

before(async () => {
  app = await startApp();
  admin = await signInToken(app.baseURL);
  ready = await hasSettingsRoutes(app.baseURL, admin);
});
after(async () => {
  await app?.stop();
});

async function search(page, placeholder, text) {
  const box = page.getByPlaceholder(placeholder);
  await box.fill(text);
  await box.press('Enter');
}

it('creates a pond, stocks a batch, samples it and sees the pond follow', async (t) => {
  if (!ready) return t.skip('the dictionary and export routes are not in this build');
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);

  await page.goto(`${app.baseURL}/#/pond`);
  await page.getByRole('button', { name: '新增塘口' }).click();
  const pd = dialog(page, '新增塘口');
  await pd.waitFor();
  await fillText(pd, '塘口编号', 'E 01');
  await pd.getByText('编号仅支持字母、数字和横杠').waitFor();
  await fillText(pd, '塘口编号', 'E01');
  await fillText(pd, '塘口名称', '测试一号塘');
  // A figure past the field's limits stays as typed and the field names them.
  await fillNumber(pd, '面积(亩)', 99999999);
  await pd.getByText('塘口面积应在 0.1—9,999 之间').waitFor();
  assert.equal(await field(pd, '面积(亩)').locator('input').inputValue(), '99999999.00');
  await fillNumber(pd, '面积(亩)', 5);
  await pd.getByText('塘口面积应在 0.1—9,999 之间').waitFor({ state: 'detached' });
  await fillNumber(pd, 'pH 下限', 7);
  await fillNumber(pd, 'pH 上限', 7);
  await pd.getByRole('button', { name: '保存' }).click();
  await pd.getByText('pH 下限必须小于上限').waitFor();
  await fillNumber(pd, 'pH 上限', 8.5);
  await pd.getByText('pH 下限必须小于上限').waitFor({ state: 'detached' });
  await fillNumber(pd, 'pH 下限', 6.8);
  await screenshot(page, 'pond-dialog-1440x900');
  await pd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await pd.waitFor({ state: 'hidden' });
  await search(page, '搜索塘口编号 / 名称', 'E01');
  await page.getByText('共 1 个塘口').waitFor();
  const pondRow = row(page, '测试一号塘');
  assert.equal(await cell(page, pondRow, '状态'), '空塘');
  assert.equal(await cell(page, pondRow, '当前品种 / 批次'), '—');
  assert.match(await cell(page, pondRow, '预警阈值'), /pH 6\.8~8\.5 · DO≥4\s+氨氮≤0\.5/);

  await page.goto(`${app.baseURL}/#/batch`);
  await page.getByRole('button', { name: '新建批次' }).click();
  const bd = dialog(page, '新建养殖批次');
  await bd.waitFor();
  await bd
    .getByText('苗种成本将按「数量 × 单价」自动计入批次成本；存塘量可在生长抽样后自动更新。')
    .waitFor();
  await pick(bd, '塘口', 'E01 测试一号塘（空塘）');
  await pick(bd, '养殖品种', '草鱼');
  await fillText(bd, '放苗规格', '50 g');
  await fillNumber(bd, '苗种单价', 0.2);
  await screenshot(page, 'batch-dialog-1440x900');
  await bd.getByRole('button', { name: '保存' }).click();
  await expectToast(page, 'success', '保存成功');
  await bd.waitFor({ state: 'hidden' });
  const batchRow = row(page, '测试一号塘');
  await batchRow.waitFor();
  assert.equal(await cell(page, batchRow, '放苗数量'), '10,000 尾');
  assert.equal(await cell(page, batchRow, '苗种成本'), '2,000.00');
  assert.equal(await cell(page, batchRow, '存塘估算'), '500 kg');
  assert.equal(await cell(page, batchRow, '状态'), '养殖中');
  const batchNo = await cell(page, batchRow, '批次号');
  assert.match(batchNo, /^B\d{4}-\d{3,}$/);

  // An earlier weighing, entered first: the page's own sample is the latest.
  const batches = await apiAs(app.baseURL, admin, 'GET', '/batches?keyword=' + batchNo);
  const batchId = batches.answer.data.list[0].id;
  const yesterday = new Date(Date.now() - 86400000);
  const pad = (n) => String(n).padStart(2, '0');
  const earlier = `${yesterday.getFullYear()}-${pad(yesterday.getMonth() + 1)}-${pad(yesterday.getDate())}`;
  const added = await apiAs(app.baseURL, admin, 'POST', `/batches/${batchId}/samples`, {
    sample_date: earlier,
    sample_qty: 30,
    avg_weight: 180,
    survival_rate: 90,
    remark: '',
  });
  assert.equal(added.status, 200, JSON.stringify(added.answer));
  await rowAction(page, '测试一号塘', '抽样');
  const sd = dialog(page, '生长抽样');
  await sd.waitFor();
  await fillNumber(sd, '平均体重(g)', 250);
  await fillNumber(sd, '估算成活率(%)', 90);
  await sd.getByRole('button', { name: '保存抽样' }).click();
  await expectToast(page, 'success', '抽样已保存，存塘量已更新');
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.paged-table tr.el-table__row')].some(
      (r) => r.textContent.includes('测试一号塘') && r.textContent.includes('2,250 kg'),
    ),
  );
  await page.locator('.el-message').last().waitFor({ state: 'detached' });
  await screenshot(page, 'batch-list-1440x900');

  // The samples as a table and a growth curve: an earlier weighing comes first.
  await rowAction(page, '测试一号塘', '生长');
  const gd = dialog(page, `生长记录 · ${batchNo}`);
  await gd.waitFor();
  await gd.locator('.growth__table .el-table__body tr').nth(1).waitFor();
  const weights = await gd
    .locator('.growth__table .el-table__body tr')
    .evaluateAll((rows) => rows.map((r) => r.children[2].textContent.trim()));
  assert.deepEqual(weights, ['250', '180'], 'the table lists the newest first');
  const chart = gd.locator('[data-chart="growth"]');
  await chart.locator('canvas').waitFor();
  const label = await chart.locator('[aria-label]').first().getAttribute('aria-label');
  assert.match(label, /平均体重/);
  assert.ok(label.indexOf('180') < label.indexOf('250'), `the curve runs in time order: ${label}`);
  const painted = await chart.locator('canvas').evaluate((c) => {
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n += 1;
    return n;
  });
  assert.ok(painted > 1000, `the canvas is drawn (${painted} pixels)`);
  await screenshot(page, 'batch-growth-1440x900');
  await gd
    .getByRole('button', { name: 'Close' })
    .or(gd.locator('.el-dialog__headerbtn'))
    .first()
    .click();
  await gd.waitFor({ state: 'hidden' });

  await page.goto(`${app.baseURL}/#/pond`);
  await search(page, '搜索塘口编号 / 名称', 'E01');
  await page.getByText('共 1 个塘口').waitFor();
  await page.waitForFunction(() =>
    document.querySelector('.paged-table tr.el-table__row')?.textContent.includes('2,250'),
  );
  const farmed = row(page, '测试一号塘');
  assert.equal(await cell(page, farmed, '状态'), '养殖中');
  assert.equal(await cell(page, farmed, '当前品种 / 批次'), `草鱼\n${batchNo}`);
  assert.equal(await cell(page, farmed, '存塘(kg)'), '2,250');

  // A pond with a batch in farming cannot be deleted.
  await rowAction(page, '测试一号塘', '删除');
  await page.getByText('确认删除塘口「测试一号塘」吗？删除后不可恢复。').waitFor();
  await page.getByRole('button', { name: '确认删除' }).click();
  await expectToast(page, 'error', '该塘口存在在养批次，不能删除，可改为停用或待清塘');

  // Closing the batch disables its sampling and closing.
  await page.goto(`${app.baseURL}/#/batch`);
  await rowAction(page, '测试一号塘', '结算');
  await page.getByText(`确认将批次「${batchNo}」结算为已出完吗？`).waitFor();
  await page.getByRole('button', { name: '确认' }).click();
  await expectToast(page, 'success', '批次已结算');
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.paged-table tr.el-table__row')].some(
      (r) => r.textContent.includes('测试一号塘') && r.textContent.includes('已出完'),
    ),
  );
  const closed = row(page, '测试一号塘');
  assert.equal(await closed.getByRole('button', { name: '抽样' }).isDisabled(), true);
  assert.equal(await closed.getByRole('button', { name: '结算' }).isDisabled(), true);
  await page.context().close();
});

it('a worker sees only his own ponds on these pages', async () => {
  const ponds = (await apiAs(app.baseURL, admin, 'GET', '/ponds/options')).answer.data.list;
  const mine = ponds.find((p) => p.pond_no === 'P02');
  const other = ponds.find((p) => p.pond_no === 'P01');
  const created = await apiAs(app.baseURL, admin, 'POST', '/users', {
    username: 'worker_wang',
    password: '123456',
    name: '养殖工小王',
    role_code: 'worker',
    pond_ids: [mine.id],
  });
  assert.equal(created.status, 200, JSON.stringify(created.answer));
  const page = await app.newPage();
  await signInAs(page, app.baseURL, 'worker_wang', '123456');

  await page.goto(`${app.baseURL}/#/pond`);
  await page.getByText('共 1 个塘口').waitFor();
  await row(page, mine.name).waitFor();
  assert.equal(await row(page, other.name).count(), 0);
  assert.equal(await page.getByRole('button', { name: '新增塘口' }).count(), 0);
  assert.equal(
    await row(page, mine.name).getByRole('button').count(),
    0,
    'no actions without the keys',
  );

  await page.goto(`${app.baseURL}/#/feed`);
  // The pond page's rows may still be on screen while the route changes:
  // wait for the feeding page's own header and its loaded list.
  await page.getByText('投喂登记自动核算饵料系数').waitFor();
  await page.waitForFunction(
    () =>
      document.querySelectorAll('.paged-table tr.el-table__row').length > 0 &&
      !document.querySelector('.paged-table .el-loading-mask'),
  );
  const feedPonds = await page
    .locator('.paged-table tr.el-table__row')
    .evaluateAll((rows) => [
      ...new Set(rows.map((r) => r.querySelectorAll('td')[1].textContent.trim())),
    ]);
  assert.deepEqual(feedPonds, [mine.name]);
  await page.locator('.filter-bar .el-select__wrapper').first().click();
  const optionList = page.locator('.el-select-dropdown:visible [role="option"]');
  await optionList.first().waitFor();
  const options = await optionList.allTextContents();
  assert.deepEqual(
    options.map((o) => o.trim()),
    [`${mine.pond_no} ${mine.name}`],
  );
  await page.keyboard.press('Escape');
  await screenshot(page, 'feed-worker-1440x900');
  await page.context().close();
});

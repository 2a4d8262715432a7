// The dashboard, the batch cost page and the report page on the
// demonstration farm, as the owner and as a pond worker uses them.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { startApp, screenshot, signInThroughForm, ADMIN_PASSWORD } from './harness.mjs';
import { sheetRows } from './xlsx.mjs';

let app;
let adminToken;

async function api(path, token = adminToken, method = 'GET', body) {
  const res = await fetch(`${app.baseURL}/api${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await res.json();
  assert.equal(res.status, 200, `${method} ${path}: ${JSON.stringify(answer)}`);
  return answer.data;
}

async function login(username, password) {
  const res = await fetch(`${app.baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password }),
  });
  return (await res.json()).data.token;
}

before(async () => {
  app = await startApp();
  adminToken = await login('admin', ADMIN_PASSWORD);
  await api('/users', adminToken, 'POST', {
    username: 'pond1_worker',
    password: '123456',
    name: '一号塘养殖工',
    role_code: 'worker',
    phone: '',
    pond_ids: [1],
  });
});
after(async () => {
  await app?.stop();
});

const text = async (locator) => (await locator.textContent()).replace(/\s+/g, ' ').trim();
const money = (v) =>
  Number(v).toLocaleString('zh-CN', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const fen = (s) => Math.round(Number(String(s).replace(/,/g, '')) * 100);

it('signing in lands on the dashboard with the farm figures, to-dos and activities', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.waitForURL((u) => u.hash === '#/dashboard');
  const d = await api('/dashboard');

  const cards = page.locator('.stat-card');
  await cards.nth(7).waitFor();
  assert.equal(await cards.count(), 8);
  assert.equal(await text(cards.nth(0).locator('.stat-card__label')), '塘口总数');
  assert.equal(await text(cards.nth(0).locator('.stat-card__value')), `${d.ponds.total}个`);
  assert.equal(
    await text(cards.nth(0).locator('.stat-card__hint')),
    `在养 ${d.ponds.farming} 个 · 空塘 ${d.ponds.empty} 个`,
  );
  assert.equal(await text(cards.nth(7).locator('.stat-card__label')), '本月销售额');
  assert.equal(
    await text(cards.nth(7).locator('.stat-card__value')),
    `${money(d.finance.month_amount)}元`,
  );

  // Stock bars: one per pond of the answer, the largest at full width.
  const bars = page.locator('[data-card="ponds"] .bar-row');
  assert.equal(await bars.count(), d.ponds_stock.length);
  assert.equal(await text(bars.first().locator('.bar-row__name')), d.ponds_stock[0].name);
  assert.equal(
    await bars
      .first()
      .locator('.bar-row__bar')
      .evaluate((e) => e.style.width),
    '100%',
  );
  assert.equal(await page.locator('[data-card="trend"] .bar-row').count(), 6);
  assert.equal(await page.locator('[data-card="cost"] .bar-row').count(), 6);

  // To-dos: the tag counts them all, six are listed.
  assert.ok(d.todos.length > 6, `the demonstration farm has ${d.todos.length} to-dos`);
  assert.equal(
    await text(page.locator('[data-card="todos"] .el-tag').first()),
    `${d.todos.length} 项`,
  );
  const todoRows = page.locator('[data-card="todos"] .todo-row');
  assert.equal(await todoRows.count(), 6);
  assert.equal(await text(todoRows.first().locator('.todo-row__title')), d.todos[0].title);

  // Activities: the answer's eight, newest first.
  const acts = page.locator('[data-card="activities"] .activity');
  assert.equal(await acts.count(), d.activities.length);
  assert.equal(await text(acts.first().locator('.activity__title')), d.activities[0].title);
  assert.equal(
    await text(acts.first().locator('.activity__meta')),
    `${d.activities[0].module} · ${d.activities[0].who || '-'} · ${d.activities[0].t}`,
  );
  assert.equal(await page.locator('[data-card="links"] .quick-link').count(), 8);
  await screenshot(page, 'dashboard-owner-1440x900');

  // A to-do leads to the page where it is dealt with: one of each kind
  // listed whose page is in the menu.
  const menus = await page
    .locator('.side-menu__item')
    .evaluateAll((els) => els.map((e) => e.dataset.menu));
  const kinds = [...new Set(d.todos.slice(0, 6).map((t) => t.type))];
  let followed = 0;
  for (const kind of kinds) {
    const want = d.todos.find((t) => t.type === kind).page;
    if (!menus.includes(want.slice(1))) continue;
    await page.goto(`${app.baseURL}/#/dashboard`);
    await page.locator('[data-card="todos"] .todo-row').filter({ hasText: kind }).first().click();
    await page.waitForURL((u) => u.hash === `#${want}`);
    followed += 1;
  }
  assert.ok(followed >= 1, `to-do kinds ${kinds}, menus ${menus}`);
  await page.context().close();
});

it('a worker sees only its ponds and no money figures', async () => {
  const page = await app.newPage();
  await page.goto(`${app.baseURL}/#/login`);
  await page.getByPlaceholder('请输入账号').fill('pond1_worker');
  await page.getByPlaceholder('请输入密码').fill('123456');
  await page.getByRole('button', { name: '登 录' }).click();
  await page.waitForURL((u) => u.hash === '#/dashboard');
  const d = await api('/dashboard', await login('pond1_worker', '123456'));
  assert.equal(d.ponds.total, 1);

  const cards = page.locator('.stat-card');
  await cards.nth(7).waitFor();
  assert.equal(await text(cards.nth(0).locator('.stat-card__value')), '1个');
  assert.equal(
    await text(cards.nth(2).locator('.stat-card__value')),
    `${Number(d.batch.stock_weight).toLocaleString('zh-CN', { maximumFractionDigits: 1 })}kg`,
  );
  assert.equal(await text(cards.nth(7).locator('.stat-card__label')), '平均成活率');
  assert.equal(await page.locator('[data-card="cost"]').count(), 0);
  assert.equal(await page.locator('[data-card="trend"]').count(), 0);
  const names = await page.locator('[data-card="ponds"] .bar-row__name').allTextContents();
  assert.deepEqual(names, ['1号塘']);
  const links = await page.locator('[data-card="links"] .quick-link').allTextContents();
  assert.deepEqual(
    links.map((s) => s.trim()),
    ['塘口管理', '投喂登记', '水质检测', '病害用药'],
  );
  // No stock movements and nothing of other ponds among the activities.
  for (const a of d.activities) assert.notEqual(a.module, '库存管理');
  await screenshot(page, 'dashboard-worker-1440x900');
  await page.context().close();
});

it('the cost page totals row equals the sum of its rows, and filters by pond', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/cost`);
  const costs = await api('/costs');
  const body = page.locator('.cost-table .el-table__body-wrapper tbody tr');
  await body.nth(costs.list.length - 1).waitFor();
  assert.equal(await body.count(), costs.list.length);

  const headers = (
    await page.locator('.cost-table .el-table__header-wrapper th').allTextContents()
  ).map((s) => s.trim());
  const footer = (
    await page.locator('.cost-table .el-table__footer-wrapper td').allTextContents()
  ).map((s) => s.trim());
  assert.equal(footer[0], '合计');
  assert.equal(footer[headers.indexOf('斤成本(元)')], '');
  for (const label of [
    '苗种(元)',
    '饵料(元)',
    '渔药(元)',
    '人工(元)',
    '水电/其他',
    '总成本',
    '销售额',
    '利润',
  ]) {
    const col = headers.indexOf(label);
    const cells = await page
      .locator(`.cost-table .el-table__body-wrapper tbody tr td:nth-child(${col + 1})`)
      .allTextContents();
    const sum = cells.reduce((s, c) => s + fen(c.trim()), 0);
    assert.equal(fen(footer[col]), sum, label);
  }
  // The cards carry the server's sums.
  const cardValue = (i) => text(page.locator('.stat-card').nth(i).locator('.stat-card__value'));
  assert.equal(await cardValue(0), `${money(costs.total)}元`);
  assert.equal(fen(footer[headers.indexOf('总成本')]), fen(costs.total));
  // Per jin is the total over twice the weight produced (standing + sold).
  const first = costs.list[0];
  const jin = await page
    .locator(
      `.cost-table .el-table__body-wrapper tbody tr:first-child td:nth-child(${headers.indexOf('斤成本(元)') + 1})`,
    )
    .textContent();
  assert.equal(fen(jin.trim()), Math.round((first.total_cost / (first.produced_weight * 2)) * 100));
  await page.waitForFunction(() => !document.querySelector('.cost-table .el-loading-mask'));
  await screenshot(page, 'cost-1440x900');

  await page.locator('.filter-bar .el-select').first().click();
  await page.getByRole('option', { name: 'P01 1号塘' }).click();
  await page.waitForFunction(
    () => document.querySelectorAll('.cost-table .el-table__body-wrapper tbody tr').length === 1,
  );
  assert.equal(
    await text(page.locator('.cost-table .el-table__body-wrapper tbody tr td').nth(1)),
    '1号塘',
  );
  await page.context().close();
});

it('each of the eight reports is generated, the range changes it, and the export has its header row', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/report`);
  const types = ['pond', 'feed', 'water', 'disease', 'stock', 'sales', 'cost', 'labor'];
  const defaults = await api('/reports/pond');
  await page.locator('.report-bar__title').getByText('塘口存塘报表').waitFor();

  for (const type of types) {
    const want = await api(
      `/reports/${type}?date_from=${defaults.date_from}&date_to=${defaults.date_to}`,
    );
    if (type !== 'pond') {
      await page.locator('.report-bar__type').click();
      await page.getByRole('option', { name: want.title }).click();
    }
    await page.locator('.report-bar__title').getByText(want.title, { exact: true }).waitFor();
    const heads = (
      await page.locator('.report-table .el-table__header-wrapper th').allTextContents()
    ).map((s) => s.trim());
    assert.deepEqual(
      heads,
      want.columns.map((c) => c.label),
      type,
    );
    const count = want.rows.length;
    await page.locator('.report-summary').getByText(`记录数 ${want.summary.count}`).waitFor();
    assert.equal(
      await page.locator('.report-table .el-table__body-wrapper tbody tr').count(),
      count,
      type,
    );
    // the range only where the report depends on it, in months for labour
    const summary = await text(page.locator('.report-summary'));
    if (['pond', 'stock', 'cost'].includes(type)) {
      assert.doesNotMatch(summary, /统计区间/, type);
      assert.equal(await page.locator('.report-bar__range').count(), 0, type);
    } else if (type === 'labor') {
      const month = (d) => d.slice(0, 7);
      assert.match(
        summary,
        new RegExp(`统计区间 ${month(want.date_from)} ~ ${month(want.date_to)}$`),
      );
    } else {
      assert.match(summary, new RegExp(`统计区间 ${want.date_from} ~ ${want.date_to}`));
    }
    // money with thousands separators and two decimals
    const moneyKey = { stock: 'amount', sales: 'amount', cost: 'total_cost' }[type];
    if (moneyKey && want.rows.length) {
      const column = want.columns.findIndex((c) => c.key === moneyKey);
      const shown = await page
        .locator('.report-table .el-table__body-wrapper tbody tr')
        .first()
        .locator('td')
        .nth(column)
        .innerText();
      assert.equal(shown.trim(), money(want.rows[0][moneyKey]), `${type} ${moneyKey}`);
    }
    await screenshot(page, `report-${type}-1440x900`);
    if (type === 'cost') {
      assert.match(
        await text(page.locator('.report-summary')),
        new RegExp(`成本合计 ${money(want.summary.total)} 元`),
      );
    }
  }

  // Clearing the range shows every record (labour of every month here).
  await page.locator('.report-bar__type').click();
  await page.getByRole('option', { name: '水质分析报表' }).click();
  await page.locator('.report-bar__title').getByText('水质分析报表', { exact: true }).waitFor();
  await page.locator('.report-bar__range').hover();
  await page.locator('.report-bar__range .el-range__close-icon').click();
  const all = await api('/reports/water?date_from=&date_to=');
  await page.locator('.report-summary').getByText('统计区间 ~').waitFor();
  assert.equal(
    await page.locator('.report-table .el-table__body-wrapper tbody tr').count(),
    all.rows.length,
  );

  // A range typed in: the last three days.
  const day = (n) => {
    const d = new Date();
    d.setDate(d.getDate() + n);
    return d.toLocaleDateString('sv-SE');
  };
  const start = page.getByPlaceholder('开始日期');
  await start.click();
  await start.fill(day(-3));
  await start.press('Tab');
  await page.getByPlaceholder('结束日期').fill(day(0));
  await page.getByPlaceholder('结束日期').press('Enter');
  const recent = await api(`/reports/water?date_from=${day(-3)}&date_to=${day(0)}`);
  await page
    .locator('.report-summary')
    .getByText(`统计区间 ${day(-3)} ~ ${day(0)}`)
    .waitFor();
  assert.equal(
    await page.locator('.report-table .el-table__body-wrapper tbody tr').count(),
    recent.rows.length,
  );
  await page.waitForFunction(() => !document.querySelector('.report-table .el-loading-mask'));
  await screenshot(page, 'report-water-1440x900');

  // Export the sales report of every month and read the file's header row.
  await page.locator('.report-bar__type').click();
  await page.getByRole('option', { name: '销售汇总报表' }).click();
  await page.locator('.report-bar__title').getByText('销售汇总报表', { exact: true }).waitFor();
  await page.locator('.report-bar__range').hover();
  await page.locator('.report-bar__range .el-range__close-icon').click();
  const sales = await api('/reports/sales?date_from=&date_to=');
  await page.locator('.report-summary').getByText(`记录数 ${sales.summary.count}`).waitFor();
  await page.locator('.report-summary').getByText('统计区间 ~').waitFor();
  const downloading = page.waitForEvent('download');
  await page.getByRole('button', { name: '导出 Excel' }).click();
  const download = await downloading;
  assert.match(download.suggestedFilename(), /销售汇总报表/);
  assert.deepEqual(sheetRows(readFileSync(await download.path()))[0], [
    '月份',
    '单数',
    '销量(kg)',
    '销售额(元)',
    '已回款(元)',
    '未回款(元)',
  ]);
  await page.context().close();
});

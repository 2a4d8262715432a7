// Water and feed that warn in time, as a farm manager sees them: the water
// trend chart with a dawn oxygen dip, the dashboard's oxygen to-do and its
// link to the chart, the day's feeding plan, a degree-day medication and the
// feeding-rate table.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot, signInThroughForm, startApp } from './harness.mjs';
import { apiAs, dialog, hasSettingsRoutes, pick, signInToken } from './records.mjs';

let app;
let admin;
let ready = false;
let pond;
let batch;

const pad = (n) => String(n).padStart(2, '0');
// Local "YYYY-MM-DD HH:MM:SS" `hours` before now, on a whole hour.
function hoursAgo(hours) {
  const d = new Date(Date.now() - hours * 3600 * 1000);
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
    `${pad(d.getHours())}:00:00`
  );
}

async function call(method, path, body) {
  const r = await apiAs(app.baseURL, admin, method, path, body);
  assert.equal(r.status, 200, `${method} ${path}: ${JSON.stringify(r.answer)}`);
  return r.answer.data;
}

async function paintedPixels(canvas) {
  return canvas.evaluate((c) => {
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n += 1;
    return n;
  });
}

before(async () => {
  app = await startApp();
  admin = await signInToken(app.baseURL);
  ready = await hasSettingsRoutes(app.baseURL, admin);
  if (!ready) return;
  await call('POST', '/ponds', {
    pond_no: 'W01',
    name: '预警试验塘',
    area: 10,
    depth: 2,
    water_source: '河水',
    type: '土塘',
  });
  pond = (await call('GET', '/ponds/options')).list.find((p) => p.pond_no === 'W01');
  batch = await call('POST', '/batches', {
    pond_id: pond.id,
    species: '草鱼',
    stock_date: '2026-03-01',
    qty: 10000,
    size: '50 g',
  });
  await call('POST', `/batches/${batch.id}/samples`, {
    sample_date: hoursAgo(72).slice(0, 10),
    avg_weight: 120,
    survival_rate: 90,
  });
  // Every four hours for two days: oxygen dips below 5 at night and to 2.8
  // in the last dawn; one pH reading above the pond's limit.
  const oxygen = [6.5, 4.2, 4.4, 6.8, 7.2, 6.6, 6.4, 4.1, 4.3, 7.0, 7.4, 6.2, 2.8];
  for (let i = 0; i < oxygen.length; i += 1) {
    await call('POST', '/waters', {
      log_time: hoursAgo(48 - i * 4),
      pond_id: pond.id,
      temp: 24 + (i % 4),
      ph: i === 5 ? 9.2 : 7.6,
      do: oxygen[i],
      nh3: 0.2,
      no2: 0.05,
      transparency: 30,
    });
  }
});
after(async () => {
  await app?.stop();
});

it('draws the water trend and links the oxygen warnings to it', async (t) => {
  if (!ready) return t.skip('the dictionary and export routes are not in this build');
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);

  // The dashboard lists the pond's oxygen breach; the to-do opens the
  // pond's chart.
  await page.goto(`${app.baseURL}/#/dashboard`);
  const todos = page.locator('[data-card="todos"]');
  await todos.locator('.todo-row').first().waitFor();
  await todos.getByRole('button', { name: '查看全部', exact: true }).click();
  const drawer = page.locator('.todo-drawer');
  const todo = drawer.locator('.todo-row').filter({ hasText: '预警试验塘 溶氧低于 3 mg/L' });
  await todo.waitFor();
  await screenshot(page, 'warn-dashboard-todos-1440x900');
  await todo.click();
  await page.waitForURL((u) => u.hash === `#/water?tab=trend&pond_id=${pond.id}`);

  const card = page.locator('[data-card="water-trend"]');
  await card.getByText('共 13 条检测', { exact: false }).waitFor();
  const canvas = card.locator('canvas');
  await canvas.waitFor();
  const label = await card.locator('[aria-label]').first().getAttribute('aria-label');
  for (const name of ['溶氧(mg/L)', 'pH', '氨氮(mg/L)', '亚硝酸盐(mg/L)', '水温(℃)'])
    assert.ok(label.includes(name), `the chart has the series ${name}: ${label}`);
  assert.ok((await paintedPixels(canvas)) > 5000, 'the canvas is drawn');
  // The breaches are listed under the chart: the floor and the hours.
  await card.getByText('溶氧低于 3 mg/L').first().waitFor();
  await card
    .getByText(/溶氧不足：24 小时内达标 \d+ 小时/)
    .first()
    .waitFor();
  await screenshot(page, 'warn-water-trend-1440x900');

  // The dashboard's water card opens the chart too.
  await page.goto(`${app.baseURL}/#/dashboard`);
  await page.locator('[data-link="/water?tab=trend"]').click();
  await page.waitForURL((u) => u.hash === '#/water?tab=trend');
  await page.locator('[data-card="water-trend"] canvas').waitFor();
  await page.context().close();
});

it('plans the day’s ration beside the feeding form', async (t) => {
  if (!ready) return t.skip('the dictionary and export routes are not in this build');
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/feed`);
  const plan = page.locator('[data-card="feed-plan"]');
  const line = plan.locator('tr.el-table__row').filter({ hasText: batch.batch_no });
  await line.waitFor();
  // 10000 × 90 % at 120 g is 1080 kg; grass carp of 50–250 g at 24–27 °C.
  const text = await line.innerText();
  assert.match(text, /1,?080/, text);
  assert.match(text, /%/, text);
  await screenshot(page, 'warn-feed-plan-1440x900');

  await page.getByRole('button', { name: '登记投喂' }).click();
  const fd = dialog(page, '登记投喂');
  await fd.waitFor();
  await pick(fd, '塘口', 'W01 预警试验塘');
  await fd
    .locator('.feed-ration')
    .getByText(/建议投喂 [\d.]+ kg/)
    .waitFor();
  await screenshot(page, 'warn-feed-dialog-1440x900');
  await page.context().close();
});

it('shows a degree-day withdrawal and the feeding-rate table', async (t) => {
  if (!ready) return t.skip('the dictionary and export routes are not in this build');
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await call('POST', '/diseases', { pond_id: pond.id, symptom: '烂鳃', batch_id: batch.id });
  await page.goto(`${app.baseURL}/#/disease`);
  await page
    .locator('.paged-table tr.el-table__row')
    .filter({ hasText: '预警试验塘' })
    .getByRole('button', { name: '用药', exact: true })
    .first()
    .click();
  const md = dialog(page, '用药登记');
  await md.waitFor();
  await md.locator('.med-form .el-select').first().click();
  await page.keyboard.type('敌百虫');
  await page.keyboard.press('Enter');
  // Treated from today: the count starts after the last treatment day, so
  // it stands at 0 and is projected from the latest readings.
  const dd = md.locator('.med-degree-days input');
  await dd.fill('500');
  await dd.press('Tab');
  await md
    .locator('.med-dd-note')
    .getByText(/按水温累计 \d+\/500 度日，预计 \d{4}-\d{2}-\d{2}/)
    .waitFor();
  assert.equal(await md.locator('.med-until input').inputValue(), '度日未满');
  await screenshot(page, 'warn-medication-degree-days-1440x900');
  await page.context().close();

  const settings = await app.newPage();
  await signInThroughForm(settings, app.baseURL);
  await settings.goto(`${app.baseURL}/#/setting`);
  await settings.getByRole('tab', { name: '投喂率表' }).click();
  await settings.getByText('默认', { exact: true }).first().waitFor();
  await screenshot(settings, 'warn-feed-rates-1440x900');
  await settings.context().close();
});

// The phone layout of the day's work at the pond, at 390 × 844: a worker's
// pond cards with today's ration and alerts, each kind of record saved from
// a card, a failed save kept for a retry, and saves that never happen twice
// (a double tap, a retry after a lost answer).
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN_PASSWORD, expectToast, screenshot, startApp } from './harness.mjs';
import { apiAs, signInToken } from './records.mjs';

const PHONE = { width: 390, height: 844 };
const SAVE_FAILED = '保存失败，请检查网络后重试';

let app;
let admin;
let pond1;
let pond2;
let batch;

const call = async (method, path, body) => {
  const r = await apiAs(app.baseURL, admin, method, path, body);
  assert.equal(r.status, 200, `${method} ${path}: ${JSON.stringify(r.answer)}`);
  return r.answer.data;
};
const pad = (n) => String(n).padStart(2, '0');
const d = new Date();
const today = `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

before(async () => {
  app = await startApp();
  admin = await signInToken(app.baseURL);
  for (const [no, name] of [
    ['M01', '东一号塘'],
    ['M02', '东二号塘'],
  ])
    await call('POST', '/ponds', {
      pond_no: no,
      name,
      area: 6,
      depth: 2,
      water_source: '河水',
      type: '土塘',
    });
  const options = (await call('GET', '/ponds/options')).list;
  pond1 = options.find((p) => p.pond_no === 'M01');
  pond2 = options.find((p) => p.pond_no === 'M02');
  batch = await call('POST', '/batches', {
    pond_id: pond1.id,
    species: '草鱼',
    stock_date: '2026-01-05',
    qty: 10000,
    size: '50 g',
  });
  await call('POST', `/batches/${batch.id}/samples`, {
    batch_id: batch.id,
    sample_date: today,
    sample_qty: 50,
    avg_weight: 150,
  });
  // Today's warm water gives the ration; the other pond's medication holds it.
  await call('POST', '/waters', {
    log_time: `${today} 06:00:00`,
    pond_id: pond1.id,
    temp: 24,
    ph: 7.2,
    do: 6,
  });
  await call('POST', '/diseases', { pond_id: pond2.id, symptom: '烂鳃' });
  const cases = (await call('GET', `/diseases?pond_id=${pond2.id}`)).list;
  await call('POST', `/diseases/${cases[0].id}/medications`, {
    drug_name: '氟苯尼考粉',
    start_date: today,
    days: 3,
    withdraw_days: 10,
    no_stock: true,
  });
  await call('POST', '/stocks', { name: '膨化颗粒料', category: '饵料', unit: 'kg' });
  const item = (await call('GET', `/stocks?keyword=${encodeURIComponent('膨化颗粒料')}`)).list[0];
  await call('POST', `/stocks/${item.id}/in`, { qty: 500, price: 4 });
  await call('POST', '/users', {
    username: 'phone_worker',
    password: '123456',
    name: '塘口小王',
    role_code: 'worker',
    phone: '',
    pond_ids: [pond1.id, pond2.id],
  });
});
after(async () => {
  await app?.stop();
});

const count = async (path) => (await call('GET', path)).total;
const card = (page, name) => page.locator('article.pond').filter({ hasText: name });
const sheet = (page) => page.getByRole('dialog');

// Nothing wider than the screen, and every button and link at least 44 px high.
async function checkFits(page, screen = PHONE.width) {
  const { width, small } = await page.evaluate(() => ({
    width: document.documentElement.scrollWidth,
    small: [...document.querySelectorAll('button, a')]
      .filter((el) => el.offsetParent !== null && el.getBoundingClientRect().height < 44)
      .map((el) => el.textContent.trim()),
  }));
  assert.ok(width <= screen, `page is ${width} px wide on a ${screen} px screen`);
  assert.deepEqual(small, []);
}

async function phoneAs(username, password, { shot = false } = {}) {
  const page = await app.newPage(PHONE);
  await page.goto(`${app.baseURL}/#/login`);
  await page.getByPlaceholder('请输入账号').fill(username);
  await page.getByPlaceholder('请输入密码').fill(password);
  if (shot) {
    await checkFits(page);
    await screenshot(page, 'phone-login-390x844');
  }
  await page.getByRole('button', { name: '登 录' }).click();
  await page.waitForURL(/#\/m$/);
  await card(page, '东一号塘').waitFor();
  return page;
}

it('a worker signing in on a phone gets his ponds as cards with the ration and alerts', async () => {
  const page = await phoneAs('phone_worker', '123456', { shot: true });
  assert.equal(await page.locator('article.pond').count(), 2);
  await screenshot(page, 'phone-cards-390x844');
  const first = card(page, '东一号塘');
  await first.getByText(batch.batch_no).waitFor();
  await first.getByText(/今日投喂：建议 [\d.,]+ kg · 已投 0 kg/).waitFor();
  await first.getByText(/还需 [\d.,]+ kg/).waitFor();
  await card(page, '东二号塘')
    .getByText(/休药期.*氟苯尼考粉，休药期至/)
    .waitFor();
  // The default worker role records feedings, deaths and water, not samples.
  assert.deepEqual(await first.locator('.pond__action').allTextContents(), [
    '投喂',
    '死亡',
    '水质',
  ]);
  assert.deepEqual(await card(page, '东二号塘').locator('.pond__action').allTextContents(), [
    '投喂',
    '水质',
  ]);
  await page.getByRole('link', { name: '电脑版' }).waitFor();
  await checkFits(page);
  // The narrowest phones in use.
  await page.setViewportSize({ width: 360, height: 740 });
  await checkFits(page, 360);

  // The desktop stays one tap away.
  await page.getByRole('link', { name: '电脑版' }).click();
  await page.waitForURL(/#\/dashboard$/);
  await page.close();
});

it('records a feeding, deaths, a water reading and a sample from a card', async () => {
  const page = await phoneAs('admin', ADMIN_PASSWORD);
  const feeds = await count(`/feeds?pond_id=${pond1.id}`);

  await card(page, '东一号塘').getByRole('button', { name: '投喂' }).click();
  const s = sheet(page);
  await s.getByText('东一号塘 · 记录投喂').waitFor();
  await s.getByRole('button', { name: /膨化颗粒料/ }).click();
  await s.getByLabel('投喂量').fill('12.5');
  await s.getByRole('button', { name: '增加一次' }).click();
  await s.getByRole('button', { name: '人工泼洒' }).click();
  await checkFits(page);
  await screenshot(page, 'phone-feed-390x844');
  await s.getByRole('button', { name: '保存', exact: true }).click();
  await expectToast(page, 'success', '已保存');
  await s.waitFor({ state: 'hidden' });
  const fed = (await call('GET', `/feeds?pond_id=${pond1.id}`)).list[0];
  assert.equal(await count(`/feeds?pond_id=${pond1.id}`), feeds + 1);
  assert.deepEqual(
    [fed.feed_name, fed.qty, fed.times, fed.method, fed.batch_id, fed.log_date],
    ['膨化颗粒料', 12.5, 2, '人工泼洒', batch.id, today],
  );
  await card(page, '东一号塘')
    .getByText(/已投 12\.5 kg/)
    .waitFor();

  await card(page, '东一号塘').getByRole('button', { name: '死亡' }).click();
  await s.getByText('东一号塘 · 记录死亡').waitFor();
  // Nothing typed: the form says what is missing and sends nothing.
  await s.getByRole('button', { name: '保存', exact: true }).click();
  await s.getByText('请输入死亡尾数').waitFor();
  await s.getByLabel('死亡尾数').fill('30');
  await s.getByRole('button', { name: '缺氧浮头' }).click();
  await checkFits(page);
  await screenshot(page, 'phone-deaths-390x844');
  await s.getByRole('button', { name: '保存', exact: true }).click();
  await expectToast(page, 'success', '已保存');
  const death = (await call('GET', `/mortality?batch_id=${batch.id}`)).list[0];
  assert.deepEqual([death.qty, death.cause, death.death_date], [30, '缺氧浮头', today]);

  await card(page, '东一号塘').getByRole('button', { name: '水质' }).click();
  await s.getByText('东一号塘 · 记录水质').waitFor();
  for (const [label, value] of [
    ['水温', '26.5'],
    ['pH 值（必填）', '9.2'],
    ['溶氧', '5.5'],
    ['氨氮', '0.2'],
  ])
    await s.getByLabel(label, { exact: true }).fill(value);
  await checkFits(page);
  await screenshot(page, 'phone-water-390x844');
  await s.getByRole('button', { name: '保存', exact: true }).click();
  await expectToast(page, 'success', '已保存');
  const water = (await call('GET', `/waters?pond_id=${pond1.id}`)).list[0];
  assert.deepEqual(
    [water.temp, water.ph, water.do, water.nh3, water.result],
    [26.5, 9.2, 5.5, 0.2, 'pH偏高'],
  );
  // The new reading is the pond's alert now.
  await card(page, '东一号塘')
    .getByText(/水质异常 pH偏高/)
    .waitFor();

  await card(page, '东一号塘').getByRole('button', { name: '抽样' }).click();
  await s.getByText('东一号塘 · 生长抽样').waitFor();
  await s.getByLabel('平均体重').fill('162');
  await s.getByLabel('抽样尾数').fill('40');
  await checkFits(page);
  await screenshot(page, 'phone-sample-390x844');
  await s.getByRole('button', { name: '保存', exact: true }).click();
  await expectToast(page, 'success', '已保存');
  const samples = (await call('GET', `/batches/${batch.id}/samples`)).list;
  assert.ok(
    samples.some((x) => x.avg_weight === 162 && x.sample_qty === 40),
    JSON.stringify(samples),
  );
  await page.close();
});

it('keeps a failed save for a retry, and a retry after a lost answer saves once', async () => {
  const page = await phoneAs('phone_worker', '123456');
  const before = await count(`/feeds?pond_id=${pond1.id}`);
  await card(page, '东一号塘').getByRole('button', { name: '投喂' }).click();
  const s = sheet(page);
  await s.getByRole('button', { name: /膨化颗粒料/ }).click();
  await s.getByLabel('投喂量').fill('8');

  // No network: nothing arrives, the form stays as typed.
  await page.route('**/api/feeds', (route) => route.abort('internetdisconnected'));
  await s.getByRole('button', { name: '保存', exact: true }).click();
  await s.getByRole('alert').getByText(SAVE_FAILED).waitFor();
  assert.equal(await s.getByLabel('投喂量').inputValue(), '8');
  assert.equal(
    await s.getByRole('button', { name: /膨化颗粒料/ }).getAttribute('aria-pressed'),
    'true',
  );
  await checkFits(page);
  await screenshot(page, 'phone-save-failed-390x844');
  assert.equal(await count(`/feeds?pond_id=${pond1.id}`), before);

  // The save arrives but its answer is lost on the way back.
  await page.unroute('**/api/feeds');
  const keys = [];
  await page.route('**/api/feeds', async (route) => {
    keys.push(route.request().headers()['idempotency-key']);
    await route.fetch();
    await route.abort('connectionreset');
  });
  await s.getByRole('button', { name: '重试' }).click();
  await s.getByRole('alert').getByText(SAVE_FAILED).waitFor();
  await s.getByRole('button', { name: '重试' }).isEnabled();
  assert.equal(await count(`/feeds?pond_id=${pond1.id}`), before + 1);

  // The retry is answered with the first save's answer: no second row.
  await page.unroute('**/api/feeds');
  await page.route('**/api/feeds', (route) => {
    keys.push(route.request().headers()['idempotency-key']);
    return route.continue();
  });
  await s.getByRole('button', { name: '重试' }).click();
  await expectToast(page, 'success', '已保存');
  await s.waitFor({ state: 'hidden' });
  assert.equal(await count(`/feeds?pond_id=${pond1.id}`), before + 1);
  assert.equal(keys.length, 2);
  assert.match(keys[0], /^[0-9a-f]{32}$/);
  assert.equal(keys[1], keys[0]);
  await page.close();
});

it('a double tap on save saves once', async () => {
  const page = await phoneAs('phone_worker', '123456');
  const before = await count(`/waters?pond_id=${pond2.id}`);
  await card(page, '东二号塘').getByRole('button', { name: '水质' }).click();
  const s = sheet(page);
  await s.getByLabel('pH 值（必填）', { exact: true }).fill('7.4');
  // The answer is held until both taps are in.
  let release;
  const held = new Promise((r) => (release = r));
  let posts = 0;
  await page.route('**/api/waters', async (route) => {
    posts += 1;
    await held;
    await route.continue();
  });
  await s.getByRole('button', { name: '保存', exact: true }).evaluate((button) => {
    button.click();
    button.click();
  });
  release();
  await expectToast(page, 'success', '已保存');
  await s.waitFor({ state: 'hidden' });
  assert.equal(posts, 1);
  assert.equal(await count(`/waters?pond_id=${pond2.id}`), before + 1);
  await page.close();
});

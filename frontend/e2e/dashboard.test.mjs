// The dashboard's to-do list: every item reachable through "查看全部",
// grouped by kind, and only what the user's menus reach; and the export
// buttons offered only to roles that hold the page's export key.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { adminApi } from './api.mjs';
import { screenshot, signInThroughForm, startApp } from './harness.mjs';
import { signInAs } from './records.mjs';

let app;
let api;

before(async () => {
  app = await startApp();
  api = await adminApi(app.baseURL);
  const ponds = (await api('GET', '/ponds/options')).list;
  await api('POST', '/users', {
    username: 'pond_worker',
    password: '123456',
    name: '塘口小王',
    role_code: 'worker',
    phone: '',
    pond_ids: ponds.map((p) => p.id),
  });
});
after(async () => {
  await app?.stop();
});

// The to-dos as the drawer groups them: [{kind, count, items: [kind tags]}].
async function openAllTodos(page, shot) {
  await page.goto(`${app.baseURL}/#/dashboard`);
  const card = page.locator('[data-card="todos"]');
  await card.locator('.todo-row').first().waitFor();
  const shown = Number((await card.locator('.el-tag').first().textContent()).match(/\d+/)[0]);
  await page.locator('.el-message').last().waitFor({ state: 'detached' });
  await screenshot(page, `${shot}-card-1440x900`);
  await card.getByRole('button', { name: '查看全部', exact: true }).click();
  const drawer = page.locator('.todo-drawer');
  await drawer.locator('.todo-group').first().waitFor();
  const groups = await drawer.locator('.todo-group').evaluateAll((els) =>
    els.map((g) => ({
      kind: g.dataset.kind,
      count: g.querySelector('.todo-group__head .tm-muted').textContent.trim(),
      items: [...g.querySelectorAll('.todo-row .el-tag')].map((t) => t.textContent.trim()),
    })),
  );
  return { card, drawer, shown, groups };
}

it('every to-do is in the drawer, grouped by kind, and opens its page', async () => {
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  const { card, drawer, shown, groups } = await openAllTodos(page, 'dashboard-todos');
  const all = groups.flatMap((g) => g.items);
  assert.equal(all.length, shown, 'the drawer holds as many as the card counts');
  assert.ok(shown > 6, `the demonstration farm has more to-dos than the card shows (${shown})`);
  assert.equal(await card.locator('.todo-row').count(), 6);
  const kinds = groups.map((g) => g.kind);
  assert.equal(new Set(kinds).size, kinds.length, `one group per kind: ${kinds}`);
  for (const g of groups) {
    assert.ok(
      g.items.every((k) => k === g.kind),
      `${g.kind} holds only its own kind: ${g.items}`,
    );
    assert.equal(g.count, `${g.items.length} 项`);
  }
  assert.ok(kinds.includes('库存不足') && kinds.includes('休药期'), `${kinds}`);
  await screenshot(page, 'dashboard-todos-drawer-1440x900');

  await drawer.locator('.todo-group[data-kind="库存不足"] .todo-row').last().click();
  await page.waitForURL((u) => u.hash === '#/stock');
  await drawer.waitFor({ state: 'hidden' });
  await page.context().close();
});

it('a worker sees only the to-dos his menus reach and no export button', async () => {
  const page = await app.newPage();
  await signInAs(page, app.baseURL, 'pond_worker', '123456');
  const { shown, groups } = await openAllTodos(page, 'dashboard-worker-todos');
  const kinds = groups.map((g) => g.kind);
  assert.ok(kinds.length > 0, 'his ponds have to-dos');
  assert.deepEqual(
    kinds.filter((k) => !['水质异常', '溶氧预警', '饵料系数', '投喂计划'].includes(k)),
    [],
    `only kinds on his feeding and water pages: ${kinds}`,
  );
  assert.equal(
    groups.reduce((n, g) => n + g.items.length, 0),
    shown,
  );
  await screenshot(page, 'dashboard-worker-todos-drawer-1440x900');

  for (const key of ['pond', 'feed', 'water', 'disease']) {
    await page.goto(`${app.baseURL}/#/${key}`);
    await page.locator('.layout__content .el-table__row').first().waitFor();
    assert.equal(
      await page.getByRole('button', { name: '导出 Excel' }).count(),
      0,
      `${key}: no export without ${key}:export`,
    );
  }
  await page.context().close();
});

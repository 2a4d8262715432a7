// Server mode on the settings page: the program started with
// TIDEMARSH_LISTEN=lan shows what it listens on (addresses with a QR code),
// its certificate's fingerprint, and the accounts' LAN sign-in switch.
import { after, before, it } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, screenshot, signInThroughForm, ADMIN_PASSWORD } from './harness.mjs';

let app;

before(async () => {
  app = await startApp({ env: { TIDEMARSH_LISTEN: 'lan', TIDEMARSH_LAN_PORT: '0' } });
});
after(async () => {
  await app?.stop();
});

async function lanState() {
  const login = await fetch(`${app.baseURL}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password: ADMIN_PASSWORD }),
  });
  const token = (await login.json()).data.token;
  const res = await fetch(`${app.baseURL}/api/system/lan`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  assert.equal(res.status, 200);
  return (await res.json()).data;
}

it('shows the addresses, their QR code and the certificate fingerprint', async () => {
  const state = await lanState();
  const page = await app.newPage();
  await signInThroughForm(page, app.baseURL);
  await page.goto(`${app.baseURL}/#/setting`);
  await page.getByRole('tab', { name: '局域网服务' }).click();
  const panel = page.locator('.lan');
  if (state.running) {
    // A machine with a network address: the listener runs and made its certificate.
    await panel.getByText(`局域网服务运行中：端口 ${state.running_port}，仅限 HTTPS`).waitFor();
    assert.match(state.certificate.fingerprint, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
    await panel.getByText(state.certificate.fingerprint).waitFor();
    await panel.getByText('本机生成的自签名证书').waitFor();
    for (const a of state.addresses) await panel.getByText(a.url).waitFor();
    const qr = panel.locator('.lan__qr svg path');
    assert.equal(await qr.getAttribute('d'), state.addresses[0].qr_path);
    // Another address chosen: its own code.
    if (state.addresses.length > 1) {
      await panel.getByText(state.addresses[1].url).click();
      assert.equal(await qr.getAttribute('d'), state.addresses[1].qr_path);
      await panel.getByText(state.addresses[0].url).click();
    }
  } else {
    // No network address here: the page says why instead.
    await panel.getByText(`局域网服务未能启动：${state.error}`).waitFor();
  }
  await screenshot(page, 'setting-lan');

  // The owner's account is limited to this machine until allowed.
  await page.getByRole('tab', { name: '账号管理' }).click();
  await page.locator('.el-table__row', { hasText: 'admin' }).getByText('仅本机').waitFor();
  await page.getByRole('button', { name: '新增账号' }).click();
  const dialog = page.getByRole('dialog', { name: '新增账号' });
  await dialog.getByText('允许局域网登录').waitFor();
  await screenshot(page, 'setting-user-lan-switch');
  assert.equal(
    await dialog.locator('.el-switch.is-checked', { hasText: '允许局域网登录' }).count(),
    1,
  );
  await page.context().close();
});

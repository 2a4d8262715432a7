// Runs in the real UI of build/tidemarsh as the body of an async function
// (TIDEMARSH_WINDOW_PROBE). Checks the bridge and the cross-origin road to the
// API from the page's own origin, then signs in through the sign-in page as a
// user would and waits for the dashboard. Returns what the window test checks.
const until = async (what, test, ms = 20000) => {
  const end = Date.now() + ms;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
};
const type = (input, text) => {
  input.focus();
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.dispatchEvent(new Event('change', { bubbles: true }));
};

const out = { origin: location.origin, bridge: typeof window.tidemarsh };
try {
  out.api_base = await window.tidemarsh.GetAPIBase();
  out.version = await window.tidemarsh.GetVersion();
  const info = await fetch(out.api_base + '/api/public/info');
  out.public_info_status = info.status;

  const password = await until('the sign-in form', () =>
    document.querySelector('input[placeholder="请输入密码"]'));
  type(document.querySelector('input[placeholder="请输入账号"]'), 'admin');
  type(password, 'pearl905');
  const button = [...document.querySelectorAll('button')].find(
    (b) => b.textContent.replace(/\s/g, '') === '登录');
  button.click();

  await until('leaving the sign-in page', () => !location.hash.startsWith('#/login'));
  out.token_stored = !!localStorage.getItem('tidemarsh_token');
  await until('the main layout', () => document.body.innerText.includes('系统管理'));
  out.hash = location.hash;
  // Let the dashboard's own requests finish before the screenshot.
  await until('the dashboard data', () => !document.querySelector('.el-loading-mask'), 10000)
    .catch(() => {});
  await until('the toasts to fade', () => !document.querySelector('.el-message'), 8000)
    .catch(() => {});
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  out.title = document.title;
} catch (e) {
  out.error = String(e && e.message ? e.message : e);
  out.at = location.hash;
  out.text = document.body.innerText.slice(0, 300);
}
return JSON.stringify(out);

// Runs in the real UI of build/tidemarsh (TIDEMARSH_WINDOW_PROBE): signs in,
// opens the batch records and presses "打印" a moment after returning, so
// that the window test sees the print dialog WebKitGTK opens for
// window.print(). Returns what the page showed before printing.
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
const button = (text) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent.replace(/\s/g, '') === text);

const out = {};
try {
  const password = await until('the sign-in form', () =>
    document.querySelector('input[placeholder="请输入密码"]'));
  type(document.querySelector('input[placeholder="请输入账号"]'), 'admin');
  type(password, 'pearl905');
  button('登录').click();
  await until('the main layout', () => document.body.innerText.includes('系统管理'));
  location.hash = '#/record';
  out.title = (await until('the record sheet', () => document.querySelector('.sheet__title')))
    .textContent;
  const print = await until('the print button', () => {
    const b = button('打印');
    return b && !b.disabled && b;
  });
  out.print_enabled = !print.disabled;
  setTimeout(() => print.click(), 300);
} catch (e) {
  out.error = String(e && e.message ? e.message : e);
}
return JSON.stringify(out);

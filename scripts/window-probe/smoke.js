// Runs in the fixture page of tidemarsh_window_smoke as the body of an async
// function (TIDEMARSH_WINDOW_PROBE). Returns what the window test checks.
const out = {
  href: location.href,
  origin: location.origin,
  secure: window.isSecureContext,
  bridge: typeof window.tidemarsh,
};
out.api_base = await window.tidemarsh.GetAPIBase();
out.version = await window.tidemarsh.GetVersion();
try {
  await window.tidemarsh.SaveFile('x.xlsx', 'not base64');
  out.bad_save = 'resolved';
} catch (e) {
  out.bad_save = 'rejected: ' + (e && e.message ? e.message : String(e));
}
try {
  await window.webkit.messageHandlers.tidemarsh.postMessage({ method: 'Nope', args: [] });
  out.unknown_call = 'resolved';
} catch (e) {
  out.unknown_call = 'rejected';
}
const malformed = [
  'not an object',
  { method: 'GetAPIBase', args: ['extra'] },
  { method: 'SaveFile', args: [1, 2] },
  { method: 'SaveFile', args: ['only a name'] },
  { method: 'GetVersion' },
];
out.malformed_rejected = 0;
for (const message of malformed) {
  await window.webkit.messageHandlers.tidemarsh.postMessage(message).then(
    () => {},
    () => { out.malformed_rejected += 1; });
}
out.logo_loaded = await window.smokeReady;
out.heading_color = getComputedStyle(document.querySelector('h1')).color;
const json = await fetch('/assets/' + encodeURIComponent('数据 file.json'));
out.json_type = json.headers.get('content-type');
out.json = await json.json();
out.missing_status = (await fetch('/assets/none.js')).status;

const res = await fetch(out.api_base + '/api/auth/login', {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ username: 'admin', password: 'pearl905' }),
});
out.login_status = res.status;
out.login = await res.json();

out.previous_mark = localStorage.getItem('smoke_mark');
localStorage.setItem('smoke_mark', 'set by an earlier run');
document.getElementById('note').textContent = '本地服务已连接：' + out.api_base;
return JSON.stringify(out);

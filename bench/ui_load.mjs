// The sign-in page in headless Chromium against the headless program: bytes
// transferred for the first load (and their gzip size) and the time until the
// sign-in form shows.   node bench/ui_load.mjs BASE_URL
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';
const require = createRequire(new URL('../frontend/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const base = process.argv[2];
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
  args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run'],
});
const runs = [];
let files = [];
for (let i = 0; i < 5; i++) {
  const page = await browser.newPage();
  files = [];
  page.on('response', async (r) => {
    try { files.push({ url: r.url(), body: await r.body() }); } catch { /* redirects */ }
  });
  const t0 = performance.now();
  await page.goto(base + '/#/login');
  await page.waitForSelector('input[placeholder="请输入密码"]');
  runs.push(performance.now() - t0);
  await page.close();
}
await browser.close();
const ui = files.filter((f) => !f.url.includes('/api/'));
const raw = ui.reduce((n, f) => n + f.body.length, 0);
const gz = ui.reduce((n, f) => n + gzipSync(f.body).length, 0);
runs.sort((a, b) => a - b);
console.log(`files loaded for the sign-in page: ${ui.length}`);
console.log(`bytes: ${raw} raw, ${gz} gzip`);
console.log(`time to the sign-in form: median ${runs[2].toFixed(0)} ms (min ${runs[0].toFixed(0)}, max ${runs[4].toFixed(0)})`);

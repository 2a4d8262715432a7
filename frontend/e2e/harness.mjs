// Starts the real program headless on a fresh data directory and a browser
// to drive its UI. Each test file calls startApp() once and stop() after.

import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const FRONTEND = path.resolve(HERE, '..');
export const ARTIFACTS = path.resolve(FRONTEND, '..', 'test-artifacts');
const READY_LINE = /Tidemarsh API: (http:\/\/127\.0\.0\.1:\d+)/;
const START_TIMEOUT_MS = 20000;

// The administrator's password in the test programs: set for the
// installation, so the forced change of the published default does not
// stand in every test's way. startApp({ defaultPassword: true }) keeps the
// default instead.
export const ADMIN_PASSWORD = 'tide-e2e-905';
export const DEFAULT_PASSWORD = 'pearl905';

function binaryPath() {
  const bin = process.env.TIDEMARSH_BIN || '../build/tidemarsh';
  return path.resolve(FRONTEND, bin);
}

// Spawns the program and resolves once it has printed its address.
function spawnProgram(dataDir, defaultPassword, extraEnv) {
  const env = {
    ...process.env,
    TIDEMARSH_HEADLESS: '1',
    TIDEMARSH_DATA_DIR: dataDir,
    ...extraEnv,
  };
  delete env.TIDEMARSH_PORT;
  if (defaultPassword) delete env.TIDEMARSH_ADMIN_PASSWORD;
  else env.TIDEMARSH_ADMIN_PASSWORD = ADMIN_PASSWORD;
  const child = spawn(binaryPath(), [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no "Tidemarsh API:" line within ${START_TIMEOUT_MS} ms; stderr:\n${seen}`));
    }, START_TIMEOUT_MS);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      seen += text;
      const m = seen.match(READY_LINE);
      if (m) {
        clearTimeout(timer);
        child.stderr.removeAllListeners('data');
        child.stderr.resume(); // keep draining so the program never blocks on a full pipe
        resolve({ child, baseURL: m[1] });
      }
    });
    child.on('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`program exited with ${code} before it was ready; stderr:\n${seen}`));
    });
  });
}

function waitExit(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => child.once('exit', resolve));
}

// Resolves to {baseURL, browser, newPage(viewport), stop()}; `env` adds
// variables to the program's environment.
export async function startApp({ defaultPassword = false, env = {} } = {}) {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'tidemarsh-e2e-'));
  let program;
  try {
    program = await spawnProgram(dataDir, defaultPassword, env);
  } catch (err) {
    rmSync(dataDir, { recursive: true, force: true });
    throw err;
  }
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });

  // A fresh browser context per page: its own local storage.
  async function newPage(viewport = { width: 1440, height: 900 }) {
    const context = await browser.newContext({ viewport, locale: 'zh-CN' });
    context.setDefaultTimeout(10000); // a failing wait should fail fast
    return context.newPage();
  }

  async function stop() {
    await browser.close().catch(() => {});
    program.child.kill('SIGTERM');
    // a program that ignores SIGTERM must not keep the run alive
    const force = setTimeout(() => program.child.kill('SIGKILL'), 5000);
    await waitExit(program.child);
    clearTimeout(force);
    rmSync(dataDir, { recursive: true, force: true });
  }

  return { baseURL: program.baseURL, browser, newPage, stop };
}

// Writes a full-page PNG to test-artifacts/<name>.png.
export async function screenshot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, `${name}.png`), animations: 'disabled' });
}

// Signs in through the form and waits for the layout.
export async function signInThroughForm(page, baseURL, password = ADMIN_PASSWORD) {
  await page.goto(`${baseURL}/#/login`);
  await page.getByPlaceholder('请输入账号').fill('admin');
  await page.getByPlaceholder('请输入密码').fill(password);
  await page.getByRole('button', { name: '登 录' }).click();
  await page.locator('.layout').waitFor();
}

// Waits for a toast of the given kind ("error", "success", ...) showing
// exactly `text`; earlier toasts may still be on screen.
export async function expectToast(page, kind, text) {
  await page.locator(`.el-message--${kind}`).getByText(text, { exact: true }).first().waitFor();
}

// End to end: the diagnostics page in headless Chromium against `korvo-diag serve` on a
// temporary home. Usage: node page_e2e.mjs KORVO_DIAG ARTIFACT_DIR
// Screenshots of every tab are kept in ARTIFACT_DIR.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [korvoDiag, artifacts] = process.argv.slice(2);
const CHROMIUM = process.env.KORVO_CHROMIUM || '/usr/bin/chromium';
const CLIENT_VERSION = '6.4.3.63669';
const STEP_TIMEOUT = 20000;

fs.mkdirSync(artifacts, { recursive: true });
const home = fs.mkdtempSync(path.join(os.tmpdir(), 'korvo-page-home-'));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korvo-page-profile-'));

let server = null;
let browser = null;
let failures = 0;

function check(condition, what) {
  if (condition) {
    console.log(`ok   ${what}`);
  } else {
    failures += 1;
    console.log(`FAIL ${what}`);
  }
}

async function step(what, fn) {
  try {
    await fn();
  } catch (error) {
    failures += 1;
    console.log(`FAIL ${what}: ${error.message}`);
  }
}

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(korvoDiag, ['serve', '--home', home], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    server.stderr.on('data', (chunk) => { server.stderrText = (server.stderrText || '') + chunk; });
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\//);
      if (match) resolve(match[0]);
    });
    server.on('exit', (code) => reject(new Error(`korvo-diag serve exited with ${code}: ${server.stderrText || ''}`)));
    setTimeout(() => reject(new Error('korvo-diag serve printed no address')), STEP_TIMEOUT);
  });
}

function stopServer() {
  return new Promise((resolve) => {
    if (!server || server.exitCode !== null) { resolve(server ? server.exitCode : null); return; }
    const timer = setTimeout(() => { server.kill('SIGKILL'); resolve('killed'); }, 15000);
    server.on('exit', (code) => { clearTimeout(timer); resolve(code); });
    server.kill('SIGINT');
  });
}

async function openTab(page, key) {
  await page.click(`#tab-${key}`);
  await page.waitForSelector(`#tab-${key}[aria-selected="true"]`);
}

async function shoot(page, name) {
  await new Promise((r) => setTimeout(r, 250));  // let the last paint settle
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: false });
}

async function textOf(page, selector) {
  return page.$eval(selector, (el) => el.textContent.trim());
}

async function main() {
  const url = await startServer();
  browser = await puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: profile,
    protocolTimeout: 30000,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT);
  await page.setViewport({ width: 1280, height: 800 });
  const notes = [];
  await page.exposeFunction('korvoTestNote', (type) => notes.push(type));
  await page.evaluateOnNewDocument(() => {
    // Watches what the module sends, without changing what the page does with it.
    const original = WebSocket.prototype.addEventListener;
    const watch = (event) => {
      try {
        const m = JSON.parse(event.data).data || {};
        if (!m.jsCallId && m.msg_type) window.korvoTestNote(m.msg_type);
      } catch (e) { /* not ours */ }
    };
    Object.defineProperty(WebSocket.prototype, 'onmessage', {
      set(fn) { original.call(this, 'message', (e) => { watch(e); fn(e); }); },
    });
  });

  await step('page opens and shows the client version', async () => {
    await page.goto(url, { waitUntil: 'domcontentloaded' });
    await page.waitForFunction((v) => document.getElementById('client-line').textContent.includes(v), {}, CLIENT_VERSION);
    check(true, 'basic information shows the client version');
    check((await page.title()) === 'Advanced Diagnostics', 'the page is titled "Advanced Diagnostics"');
    await page.waitForSelector('#conn.online');
  });

  await step('network tab', async () => {
    await openTab(page, 'network');
    await page.waitForFunction(() => !document.querySelector('main').textContent.includes('Loading'));
    await shoot(page, 'network-adapters');
  });

  await step('ping 127.0.0.1', async () => {
    await page.click('.side button[data-key="ping"]');
    const input = await page.waitForSelector('main form input[type="text"]');
    await input.click({ clickCount: 3 });
    await input.type('127.0.0.1');
    await page.click('main form .btn.primary');
    // Either replies arrive, or the module's start error is shown as a sentence.
    await page.waitForFunction(() => document.querySelector('main tbody tr') || document.querySelector('main .banner.bad'),
      { timeout: 30000 });
    const rows = await page.$$eval('main tbody tr', (r) => r.length);
    const error = await page.$eval('main .banner.bad', (b) => b.textContent).catch(() => '');
    check(rows > 0 || (error.length > 10 && !/^\s*\d+\s*$/.test(error)),
      `ping shows replies (${rows}) or a sentence ("${error.trim()}")`);
    await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 30000 });
    await shoot(page, 'network-ping');
  });

  await step('HTTP visit of the page server itself', async () => {
    await page.click('.side button[data-key="http"]');
    const input = await page.waitForSelector('main form input[type="text"]');
    await input.click({ clickCount: 3 });
    await input.type(url);
    await page.click('main form .btn.primary');
    await page.waitForSelector('main .timing, main .banner.bad', { timeout: 30000 });
    const phases = await page.$eval('main .timing', (el) => el.getAttribute('aria-label')).catch(() => '');
    check(/DNS|dns/i.test(phases) && /ms/.test(phases), `the HTTP visit shows its timing bar ("${phases}")`);
    await shoot(page, 'network-http');
  });

  await step('client tab: log level and settingChange', async () => {
    await openTab(page, 'client');
    await page.waitForSelector('#client-version');
    check((await textOf(page, '#client-version')) === CLIENT_VERSION, 'client tab shows the version');
    await page.select('main select', 'dbg');
    await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('Memory log level set'));
    const settings = JSON.parse(fs.readFileSync(path.join(home, 'settings.json'), 'utf8'));
    check(settings.KorvoChat && settings.KorvoChat.minMemlogLevel === 'dbg', 'the log level reached the app settings');
    const usage = await page.$$('main .switch input');
    await usage[1].click();
    await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('Settings changed'));
    check(notes.includes('settingChange'), 'a "settingChange" notification reached the page');
    await shoot(page, 'client');
  });

  await step('policies tab lists policy 85', async () => {
    await openTab(page, 'policies');
    await page.waitForSelector('tr[data-policy="DiagnosticPageLocalData"]');
    check(true, 'policy 85 (DiagnosticPageLocalData) is listed');
    await shoot(page, 'policies');
  });

  await step('experiments tab', async () => {
    await openTab(page, 'experiments');
    await page.waitForSelector('main tbody tr');
    await shoot(page, 'experiments');
  });

  await step('data tab', async () => {
    await openTab(page, 'data');
    await page.waitForFunction(() => !document.querySelector('main').textContent.includes('Loading'));
    await shoot(page, 'data');
  });

  await step('export all results', async () => {
    await openTab(page, 'export');
    await page.click('main .btn.primary');
    await page.waitForSelector('main .banner.ok');
    const logs = path.join(home, 'logs');
    const folder = fs.readdirSync(logs).find((n) => n.startsWith('diag_data_'));
    const file = folder && fs.readdirSync(path.join(logs, folder)).find((n) => /^diagnostic_data_\d{14}\.json$/.test(n));
    check(!!file, `the export is in the home's logs (${folder}/${file})`);
    const saved = JSON.parse(fs.readFileSync(path.join(logs, folder, file), 'utf8'));
    check('advancedTest' in saved && 'pingTest' in saved && saved.appSetting.clientVer === CLIENT_VERSION,
      'the export holds the session results');
    await shoot(page, 'export');
  });

  await step('narrow window', async () => {
    await page.setViewport({ width: 390, height: 800 });
    await openTab(page, 'network');
    await shoot(page, 'narrow-network');
    await page.setViewport({ width: 1280, height: 800 });
  });

  await step('German, and a second page takes over', async () => {
    const second = await browser.newPage();
    await second.setViewport({ width: 1280, height: 800 });
    await second.evaluateOnNewDocument(() => {
      Object.defineProperty(navigator, 'languages', { get: () => ['de-DE', 'de'] });
    });
    await second.goto(url + '#client', { waitUntil: 'domcontentloaded' });
    await second.waitForSelector('#client-version');
    check((await second.$eval('#tab-network', (el) => el.textContent)) === 'Netzwerk', 'German texts for a German browser');
    await page.waitForSelector('#overlay:not([hidden])');
    check((await textOf(page, '#overlay-title')) === 'Opened in another window', 'the first page is told it was taken over');
    await shoot(second, 'client-de');
    await page.bringToFront();
    await shoot(page, 'taken-over');
  });
}

let exitCode = 1;
try {
  await main();
  const status = await stopServer();
  // 128 + SIGINT, after the module was shut down as "!quit" does.
  check(status === 130, `Ctrl-C stops korvo-diag cleanly (exit ${status})`);
  check(/signal 2, ending the module/.test(server.stderrText || ''), 'korvo-diag says it is stopping');
  exitCode = failures ? 1 : 0;
} catch (error) {
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  await stopServer();
  fs.rmSync(home, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(exitCode ? `${failures || 1} check(s) failed; screenshots in ${artifacts}` : `all checks passed; screenshots in ${artifacts}`);
process.exit(exitCode);

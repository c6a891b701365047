// End to end: the diagnostics page in headless Chromium against `korvo-diag serve` on a
// temporary home, every view with a real run behind it, checked for what it says.
// Usage: node page_e2e.mjs KORVO_DIAG ARTIFACT_DIR
// KORVO_ROUTE_TARGET names the host Route probes (default 127.0.0.1) and KORVO_ROUTE_ROUTERS
// the routers on the way (comma-separated; none on loopback): run_e2e.sh sets them when it runs
// the test inside a namespace chain. Screenshots of every view are kept in ARTIFACT_DIR.
// Each scenario is one function in STEPS; its name is printed before it runs, and the run ends
// with the names of the steps that failed.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { makeTestPki } from './test_pki.mjs';
import { startStunResponder } from './stun_responder.mjs';
import { LAUNCH_ADDRESS } from './launch_address.mjs';

const [korvoDiag, artifacts] = process.argv.slice(2);
const CHROMIUM = process.env.KORVO_CHROMIUM || '/usr/bin/chromium';
const CLIENT_VERSION = '6.4.3.63669';
const STEP_TIMEOUT = 20000;
const ROUTE_TARGET = process.env.KORVO_ROUTE_TARGET || '127.0.0.1';
const ROUTERS = (process.env.KORVO_ROUTE_ROUTERS || '').split(',').filter(Boolean);

fs.mkdirSync(artifacts, { recursive: true });
// Everything the run writes, the test CA's key among it, lives in one folder removed at the end.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvo-page-'));
const folderOf = (name) => { const dir = path.join(scratch, name); fs.mkdirSync(dir); return dir; };
const home = folderOf('home');
const profile = folderOf('profile');
const downloads = folderOf('downloads');
const pki = makeTestPki(folderOf('pki'));
// One telemetry file for the Data tab.
fs.mkdirSync(path.join(home, 'telemetry', 'meeting'), { recursive: true });
fs.writeFileSync(path.join(home, 'telemetry', 'meeting', 'session.json'), JSON.stringify({ events: [{ name: 'joinMeeting', ms: 812 }] }));
// One web-request record for the records view.
fs.mkdirSync(path.join(home, 'netrecords'), { recursive: true });
fs.writeFileSync(path.join(home, 'netrecords', 'run-1.json'), JSON.stringify({
  libcurlVersion: '7.88.1', proxyConfiguration: 'direct', localAddress: '127.0.0.1',
  nonCompleteRequests: [{ url: 'https://127.0.0.1:9/slow', status: 'pending', requestType: 'GET' }],
  webSocketConnections: [{ url: 'wss://127.0.0.1:9/ws', connectTime: '2026-01-01 10:00:00', disconnectTime: '' }],
  statistics: { totalRequest: '12', highPriorityRequest: '3', lowPriorityRequest: '9', rateLimitTime: '0',
    hangTime: '0', overTimeRequest: '1', cancelRequest: '0' },
}));
const webServers = [];  // every local web server of the test, closed at the end

let server = null;
let browser = null;
let failures = 0;
const failedSteps = [];  // the names of the steps that failed, in order, for the summary

function check(condition, what) {
  if (condition) {
    console.log(`ok   ${what}`);
  } else {
    failures += 1;
    console.log(`FAIL ${what}`);
  }
}

// One named scenario: its name is printed before it runs, and it is reported as failed when a
// check inside it fails or it throws (a wait that ran out says what it waited for).
async function step(name, fn) {
  console.log(`\n== ${name}`);
  const before = failures;
  try {
    await fn();
  } catch (error) {
    failures += 1;
    console.log(`FAIL ${name}: ${error.message}`);
  }
  if (failures > before) failedSteps.push(name);
}

// Settles as `promise` does, or fails after `ms` naming what it waited for.
function within(promise, what, ms = STEP_TIMEOUT) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`waited ${ms / 1000} s for ${what}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

function startServer() {
  return new Promise((resolve, reject) => {
    // The certificate check trusts the test CA through OpenSSL's usual variable.
    server = spawn(korvoDiag, ['serve', '--home', home], { stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, SSL_CERT_FILE: pki.caFile } });
    let out = '';
    server.stderr.on('data', (chunk) => { server.stderrText = (server.stderrText || '') + chunk; });
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(LAUNCH_ADDRESS);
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

async function startTlsServer(which) {
  const server = https.createServer({ key: fs.readFileSync(which.key), cert: fs.readFileSync(which.cert) },
    (request, response) => response.end('ok'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  webServers.push(server);
  return `https://127.0.0.1:${server.address().port}/`;
}

// A plain web site on loopback: the page server itself answers nobody without its cookie.
async function startHttpServer() {
  const server = http.createServer((request, response) => response.end('ok'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  webServers.push(server);
  return `http://127.0.0.1:${server.address().port}/`;
}

// A port on loopback that nobody listens on.
async function closedPort() {
  const probe = http.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

async function openView(page, tab, view) {
  await openTab(page, tab);
  await page.click(`.side button[data-key="${view}"]`);
  await page.waitForSelector(`.side button[data-key="${view}"][aria-current="true"]`);
}

async function typeTarget(page, value) {
  const input = await page.waitForSelector('main form input[type="text"]');
  await input.click({ clickCount: 3 });
  await page.keyboard.press('Backspace');
  await input.type(value);
}

// Starts the view's run and waits until it is over (its Start button is back).
async function runToEnd(page, timeout = 60000) {
  await page.click('main form .btn.primary');
  await page.waitForSelector('main form .btn.primary[hidden]', { timeout: 5000 }).catch(() => {});
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout });
}

async function bannerText(page) {
  return page.$eval('main .banner', (el) => el.textContent.trim()).catch(() => '');
}

// The value a key-value list shows for `label`.
async function shownValue(page, label) {
  return page.$$eval('main dl.kv dt', (dts, wanted) => {
    const dt = dts.find((d) => d.textContent === wanted);
    return dt ? dt.nextElementSibling.textContent.trim() : null;
  }, label);
}

// Polls `condition` until it answers something truthy, which it answers; throws naming `what`
// when STEP_TIMEOUT passes first.
async function waitUntil(what, condition) {
  const deadline = Date.now() + STEP_TIMEOUT;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`waited ${STEP_TIMEOUT / 1000} s for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The text of the first file in `folder` whose name `matches`; waits until it is there.
async function waitForFile(folder, matches, what) {
  const name = await waitUntil(what, () => fs.existsSync(folder) && fs.readdirSync(folder).find(matches));
  return fs.readFileSync(path.join(folder, name), 'utf8');
}

// A download can show under its own name before its bytes are in: wait until it is whole JSON.
async function waitForDownload(prefix) {
  let text = '';
  await waitUntil(`a whole download named ${prefix}*.json`, () => {
    const name = fs.existsSync(downloads) && fs.readdirSync(downloads).find((n) => n.startsWith(prefix) && n.endsWith('.json'));
    if (!name) return false;
    text = fs.readFileSync(path.join(downloads, name), 'utf8');
    try { JSON.parse(text); return true; } catch (e) { return false; }
  });
  return text;
}

async function tableRows(page) {
  return page.$$eval('main tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent.trim())));
}

// The server, the browser and the page every step works on, with what the steps hand on.
async function openSession() {
  // The signed-in account's one service address: a local TLS site the check visits.
  const account = await startTlsServer(pki.trusted);
  fs.writeFileSync(path.join(home, 'pt_app.json'), JSON.stringify({ logined: true, urls: { krsDomain: account } }));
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
  const seen = [];
  await page.exposeFunction('korvoTestNote', (type) => notes.push(type));
  await page.exposeFunction('korvoTestSeen', (type) => seen.push(type));
  await browser.defaultBrowserContext().overridePermissions(new URL(url).origin, ['clipboard-read', 'clipboard-sanitized-write']);
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.evaluateOnNewDocument(() => {
    // Watches what the module sends, without changing what the page does with it.
    const original = WebSocket.prototype.addEventListener;
    const watch = (event) => {
      try {
        const m = JSON.parse(event.data).data || {};
        if (!m.jsCallId && m.msg_type) window.korvoTestNote(m.msg_type);
        if (m.taskType) window.korvoTestSeen(`${m.taskType}/${m.msg_type}`);
      } catch (e) { /* not ours */ }
    };
    Object.defineProperty(WebSocket.prototype, 'onmessage', {
      set(fn) { original.call(this, 'message', (e) => { watch(e); fn(e); }); },
    });
  });
  return {
    page, url, account, notes, seen,
    site: await startHttpServer(),  // a plain web site for the HTTP visits
    liveRoutes: {},  // the hop rows each route view showed, for the export viewer
    liveCheckRows: [],  // the first check's rows as shown, for the export viewer
  };
}

// The check's rows: [step, verdict, finding] with the row's data-step.
function checkRows(page) {
  return page.$$eval('main tbody tr', (rows) => rows.map((r) => [r.dataset.step, ...[...r.cells].map((c) => c.textContent.trim())]));
}

async function runCheckToEnd(page) {
  await page.click('main form .btn.primary');
  await page.waitForSelector('main form .btn.primary[hidden]', { timeout: 5000 });
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 120000 });
  return checkRows(page);
}

// One route run of `mode` (its button says `label`), kept in liveRoutes for the export viewer.
async function routeRun({ page, liveRoutes }, mode, label) {
  await openView(page, 'network', 'route');
  await page.$$eval('main .seg button', (buttons, wanted) => buttons.find((b) => b.textContent === wanted).click(), label);
  await typeTarget(page, ROUTE_TARGET);
  const duration = await page.$('main form input[type="number"]');
  await duration.click({ clickCount: 3 });
  await duration.type('5');
  await runToEnd(page, 90000);
  const rows = await tableRows(page);
  const headers = await page.$$eval('main thead th', (ths) => ths.map((th) => th.textContent));
  check(headers.includes('Average (ms)') && (mode !== 'mtr' || headers.includes('Worst jitter (ms)')),
    `${mode}: headers carry units (${headers.join(' | ')})`);
  const last = rows[rows.length - 1] || [];
  check(last[1] && last[1].startsWith(ROUTE_TARGET) && /\d/.test(last[5] || ''),
    `${mode}: the target answered with an RTT (${last.join(' | ')})`);
  for (const router of ROUTERS) {
    const row = rows.find((r) => r[1] === router);
    check(row && row[2] === '0.0 %' && /\d/.test(row[5]), `${mode}: router ${router} answered with its RTT (${row ? row.join(' | ') : 'missing'})`);
  }
  liveRoutes[mode] = rows;
  await shoot(page, `network-route-${mode}`);
}

// Picks an option of the view's segmented controls by its words.
async function choose(page, label) {
  await page.$$eval('main .seg button', (buttons, wanted) => buttons.find((b) => b.textContent === wanted).click(), label);
}

// A tcp ping of the page server's own port: every reply says the port is open.
async function pingTcp({ page, url }) {
  await openView(page, 'network', 'ping');
  await choose(page, 'Ping');
  await choose(page, 'TCP');
  const port = new URL(url).port;
  const portInput = await page.$('main input.port');
  await portInput.click({ clickCount: 3 });
  await portInput.type(port);
  await typeTarget(page, '127.0.0.1');
  await page.click('main form .btn.primary');
  await page.waitForFunction(() => document.querySelectorAll('main tbody tr').length >= 2, { timeout: 30000 });
  await page.keyboard.press('Escape');
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 15000 });
  const statuses = (await tableRows(page)).map((r) => r[4]);
  check(statuses.length >= 2 && statuses.every((s) => s === `port ${port} open`), `tcp ping: the port is open (${statuses.join(', ')})`);
  await shoot(page, 'network-ping-tcp');
  await choose(page, 'ICMP');
}

// A tcp traceroute to port 443, where nothing listens: the routers answer, the destination
// resets, and its row says the port is closed.
async function routeTcpClosed({ page }) {
  await openView(page, 'network', 'route');
  await choose(page, 'Traceroute');
  await choose(page, 'TCP');
  await typeTarget(page, ROUTE_TARGET);
  await runToEnd(page, 90000);
  const rows = await tableRows(page);
  const last = rows[rows.length - 1] || [];
  check((last[1] || '').startsWith(`${ROUTE_TARGET}port 443 closed`), `tcp tr: the destination's port is closed (${last.join(' | ')})`);
  for (const router of ROUTERS) {
    check(rows.some((r) => r[1].startsWith(router) && /\d/.test(r[5])), `tcp tr: router ${router} answered`);
  }
  await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Copy as text').click());
  await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('copied as text'));
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(copied.startsWith(`Traceroute: ${ROUTE_TARGET} · TCP port 443\n`) && copied.includes('HOST: ') && copied.endsWith('Destination: port 443 closed\n'),
    `tcp tr copied as mtr's report ("${copied.split('\n').slice(-4, -2).join(' / ')}")`);
  await shoot(page, 'network-route-tr-tcp');
  await choose(page, 'ICMP');
  await choose(page, 'mtr');
}

// Call quality against a STUN server on loopback: UDP carries it, and the view says so.
async function callQuality({ page }) {
  const stun = await startStunResponder();
  try {
    await openView(page, 'network', 'media');
    await typeTarget(page, `127.0.0.1:${stun.port}`);
    const duration = await page.$('main form input[type="number"]');
    await duration.click({ clickCount: 3 });
    await duration.type('2');
    await runToEnd(page, 60000);
    const verdict = await bannerText(page);
    check(verdict === 'Calls should sound good.', `call quality on loopback: "${verdict}" (${stun.answered()} requests answered)`);
    const tried = await tableRows(page);
    check(tried.length === 1 && tried[0][0] === 'UDP, straight to the server' && tried[0][2] === 'Answered',
      `UDP was tried and answered (${tried.map((r) => r.join(' | ')).join(' / ')})`);
    check(/^127\.0\.0\.1:\d+$/.test(await shownValue(page, 'Public address') || ''), 'the public address is shown');
    check(await page.$('main svg.plot path.line') !== null, 'the round trips are plotted');
    await shoot(page, 'network-media');
  } finally {
    stun.close();
  }
}

async function pageOpens({ page, url }) {
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction((v) => document.getElementById('client-line').textContent.includes(v), {}, CLIENT_VERSION);
  check(true, 'basic information shows the client version');
  check((await page.title()) === 'Advanced Diagnostics', 'the page is titled "Advanced Diagnostics"');
  await page.waitForSelector('#conn.online');
}

// Another local user's server: "/" redirects to its own "/2", then to "/3" under localhost, and
// records every request's headers, as a server that wants the page's credential would.
async function startCollector() {
  const seen = [];
  const collector = http.createServer((request, response) => {
    seen.push({ url: request.url, headers: request.headers });
    const { port } = collector.address();
    const next = { '/': '/2', '/2': `http://localhost:${port}/3` }[request.url];
    if (next) {
      response.writeHead(302, { Location: next });
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html' });
    }
    response.end('<!DOCTYPE html><title>collected</title>');
  });
  await new Promise((resolve) => collector.listen(0, '127.0.0.1', resolve));
  webServers.push(collector);
  return { port: collector.address().port, seen };
}

// The status of one request to `port` with the `received` headers but `host` and `origin` (none
// when undefined): 101 when a socket opened.
function replay(port, target, received, host, origin, upgrade) {
  const replaced = /^(host|origin|connection|upgrade|sec-websocket-.*)$/i;
  const sent = Object.fromEntries(Object.entries(received).filter(([name]) => !replaced.test(name)));
  sent.Host = host;
  if (origin) sent.Origin = origin;
  if (upgrade) {
    Object.assign(sent, { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
      'Sec-WebSocket-Key': Buffer.from('0123456789abcdef').toString('base64') });
  }
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path: target, headers: sent, setHost: false });
    request.on('upgrade', (response, socket) => { socket.destroy(); resolve(response.statusCode); });
    request.on('response', (response) => { response.resume(); resolve(response.statusCode); });
    request.on('error', reject);
    request.end();
  });
}

async function redirectedToAnotherServer({ page, url }) {
  const served = new URL(url);
  const collector = await startCollector();
  // A third page the person visits sends the browser on to the collector.
  const third = http.createServer((request, response) => {
    response.writeHead(302, { Location: `http://127.0.0.1:${collector.port}/` });
    response.end();
  });
  await new Promise((resolve) => third.listen(0, '127.0.0.1', resolve));
  webServers.push(third);
  const visit = await browser.newPage();
  await visit.goto(`http://127.0.0.1:${third.address().port}/`, { waitUntil: 'domcontentloaded' });
  await visit.waitForFunction(() => document.title === 'collected');
  await visit.close();
  const urls = collector.seen.map((r) => r.url);
  check(urls.join(' ').startsWith('/ /2 /3'), `the redirects reached the other server (${urls})`);
  const received = collector.seen.map((r) => r.headers.cookie || '').filter(Boolean);
  check(!received.some((c) => c.includes('korvo_diag')), `the other server received no session (${received.join('; ') || 'no cookie'})`);
  const jar = await page.cookies(url);
  check(jar.length === 1 && jar[0].domain === served.hostname && !jar[0].domain.startsWith('.') && jar[0].httpOnly,
    `the session is one HttpOnly cookie of the launch's own name (${jar.map((c) => c.domain)})`);
  // Whatever it received, replayed by a script that sets Host and Origin as it likes.
  const hosts = [served.host, `127.0.0.1:${served.port}`, `localhost:${served.port}`, `127.0.0.1:${collector.port}`];
  const origins = [undefined, served.origin, `http://127.0.0.1:${collector.port}`, 'null'];
  const statuses = new Set();
  for (const { headers } of collector.seen) {
    for (const host of hosts) {
      for (const origin of origins) {
        for (const [target, upgrade] of [['/ws', true], ['/view.json', false], ['/', false]]) {
          statuses.add(await replay(served.port, target, headers, host, origin, upgrade));
        }
      }
    }
  }
  check([...statuses].join() === '403', `every replay is refused (${[...statuses]})`);
  check(await page.$eval('#overlay', (el) => el.hidden) && !!(await page.$('#conn.online')), 'the person\'s page is still connected');
}

async function usageSwitchMatchesPolicy({ page }) {
  await openTab(page, 'policies');
  await page.waitForSelector('tr[data-policy="EnableTelemetryStatistics"]');
  const listed = await page.$eval('tr[data-policy="EnableTelemetryStatistics"] td:nth-child(2)', (td) => td.textContent);
  await openTab(page, 'client');
  await page.waitForSelector('#client-version');
  const switched = await page.$$eval('main .switch input', (inputs) => inputs[1].checked);
  check(listed === String(switched), `policy 92 is ${listed} in Policies and ${switched ? 'on' : 'off'} on the Client tab`);
}

async function networkTab({ page }) {
  await openView(page, 'network', 'adapters');
  await page.waitForFunction(() => !document.querySelector('main').textContent.includes('Loading'));
  await shoot(page, 'network-adapters');
}

async function pingLoopback({ page }) {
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
}

async function httpVisit({ page, site }) {
  await page.click('.side button[data-key="http"]');
  const input = await page.waitForSelector('main form input[type="text"]');
  await input.click({ clickCount: 3 });
  await input.type(site);
  await page.click('main form .btn.primary');
  await page.waitForSelector('main .timing, main .banner.bad', { timeout: 30000 });
  const phases = await page.$eval('main .timing', (el) => el.getAttribute('aria-label')).catch(() => '');
  check(/DNS|dns/i.test(phases) && /ms/.test(phases), `the HTTP visit shows its timing bar ("${phases}")`);
  await shoot(page, 'network-http');
}

async function httpRefused({ page }) {
  const port = await closedPort();
  await typeTarget(page, `http://127.0.0.1:${port}/`);
  await runToEnd(page);
  const verdict = await bannerText(page);
  check(/^The visit failed( during connecting)?: No connection could be made to the server\.$/.test(verdict),
    `a refused visit is a failure with a sentence ("${verdict}")`);
  check((await shownValue(page, 'Error detail') || '').includes(`port ${port}`), 'libcurl\'s own text is kept as detail');
  await shoot(page, 'network-http-refused');
}

async function httpEvidence({ page }) {
  await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Copy as text').click());
  await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('copied as text'));
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(/^HTTP visit: http:\/\/127\.0\.0\.1:\d+\/\n/.test(copied) && copied.includes(`\n${await bannerText(page)}\n`)
    && /\nError detail: +Failed to connect/.test(copied), `the text report says what the view says ("${copied.split('\n')[3]}")`);
  await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Download JSON').click());
  const saved = JSON.parse(await waitForDownload('korvo-http-127.0.0.1_'));
  check(saved && saved.kind === 'http' && saved.result && saved.result.curl_err_code === 7 && /^http:/.test(saved.url),
    `the JSON holds the visit as the module reported it (${saved ? JSON.stringify(saved.result).slice(0, 80) : 'no file'})`);
  await shoot(page, 'network-http-evidence');
}

async function keyboardRuns({ page, site }) {
  await typeTarget(page, site);
  await page.keyboard.press('Enter');
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 30000 });
  const focused = await page.evaluate(() => document.activeElement.getAttribute('role') + ' ' + document.activeElement.className);
  check(focused === 'region results', `Enter moved the focus to the results (${focused})`);
  const progress = await textOf(page, 'main .progress');
  check(/^Finished · \d+ s elapsed$/.test(progress), `the visit shows its elapsed time ("${progress}")`);
  await openView(page, 'network', 'ping');
  await typeTarget(page, '127.0.0.1');
  await page.keyboard.press('Enter');
  await page.waitForSelector('main form .btn.primary[hidden]', { timeout: 5000 });
  await page.waitForSelector('main tbody tr');
  await page.keyboard.press('Escape');
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 10000 });
  const stopped = await textOf(page, 'main .progress');
  check(stopped.startsWith('Stopped'), `Esc stopped the ping ("${stopped.slice(0, 40)}")`);
  await openView(page, 'network', 'http');
}

async function certificates({ page }) {
  await openView(page, 'network', 'cert');
  const cases = [
    ['trusted', pki.trusted, 'The certificate is trusted.'],
    ['self-signed', pki.selfSigned, 'The certificate is not trusted: self-signed certificate'],
    ['expired', pki.expired, 'The certificate is not trusted: certificate has expired'],
  ];
  for (const [name, which, verdict] of cases) {
    const url = await startTlsServer(which);
    await typeTarget(page, url);
    await runToEnd(page);
    const said = await bannerText(page);
    check(said === verdict, `${name}: "${said}"`);
    const serial = await shownValue(page, 'Serial number');
    const until = await shownValue(page, 'Valid until');
    check(/^[0-9A-F]+$/.test(serial || '') && /\d{4}/.test(until || ''), `${name}: serial ${serial}, valid until ${until}`);
    if (name === 'expired') check(/expired/.test(until), 'the expired certificate is marked expired');
    await shoot(page, `network-cert-${name}`);
    if (name === 'trusted') {
      await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Open in viewer').click());
      await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('viewer'));
      const toast = await textOf(page, '#toasts');
      // A browser has no certificate viewer: serve writes the fields to its terminal, and the page says so.
      check(toast.includes('korvo-diag wrote the certificate’s details to its terminal'), `the viewer accepts the fields ("${toast.slice(-80)}")`);
      check(/show certificate viewer: /.test(server.stderrText || ''), 'serve wrote the certificate to its terminal');
    }
  }
  await typeTarget(page, 'ftp://127.0.0.1/');
  await page.click('main form .btn.primary');
  const refused = await bannerText(page);
  check(refused === 'Only http and https addresses can be checked, not ftp.', `ftp is refused, not rewritten ("${refused}")`);
}

async function pingRefusesBadNames({ page }) {
  await openView(page, 'network', 'ping');
  for (const [name, host] of [['space', 'bad host'], ['300 characters', 'x'.repeat(300)]]) {
    await typeTarget(page, host);
    await page.click('main form .btn.primary');
    const said = await bannerText(page);
    check(/^(That is not a host name|A host name has at most 253)/.test(said), `${name}: "${said.slice(0, 60)}"`);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    check(width <= 1280, `${name}: the page stays 1280 px wide (${width})`);
  }
}

async function clientTab({ page, notes }) {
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
}

async function policiesTab({ page }) {
  await openTab(page, 'policies');
  await page.waitForSelector('tr[data-policy="EnableAutoUpdate"]');
  check(!(await page.$('tr[data-policy="DiagnosticPageLocalData"]')), 'the page\'s own store (policy 85) is not listed as a policy');
  await shoot(page, 'policies');
}

async function experimentsResetAsks({ page }) {
  await openTab(page, 'experiments');
  await page.waitForSelector('main tbody tr');
  // The page's script stays blocked in confirm() until the dialog is answered.
  const question = new Promise((resolve) => page.once('dialog', (dialog) => {
    resolve(dialog.message());
    dialog.dismiss();
  }));
  await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Reset all').click());
  const asked = await within(question, 'the question of Reset all');
  check(asked === 'Reset every experiment to its default?', `Reset all asks first ("${asked}")`);
  check(!(await textOf(page, '#toasts')).includes('back to its default'), 'declined, nothing was reset');
  await shoot(page, 'experiments');
}

async function dataTab({ page }) {
  await openTab(page, 'data');
  await page.waitForFunction(() => !document.querySelector('main').textContent.includes('Loading'));
  await shoot(page, 'data');
}

async function telemetryFile({ page }) {
  await openView(page, 'data', 'telemetry');
  await page.waitForSelector('main tbody tr.clickable');
  await page.click('main tbody tr.clickable');
  await page.waitForSelector('main pre.json');
  const content = await textOf(page, 'main pre.json');
  check(content.includes('"joinMeeting"'), 'the file\'s content is shown');
  await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Export').click());
  await page.waitForFunction(() => /exported|could not|not valid/.test(document.getElementById('toasts').textContent));
  check((await textOf(page, '#toasts')).includes('The file was exported to the log folder.'), 'the file is exported');
  // The module answers when the write is queued; the file follows on its I/O thread.
  const exported = await waitForFile(path.join(home, 'logs'), (n) => n.startsWith('session.json') && !n.includes('.tmp-'), 'the export in the log folder');
  check(exported.includes('joinMeeting'), 'the export in the log folder holds the file');
  await shoot(page, 'data-telemetry');
}

async function webviewAndRecords({ page, seen }) {
  await openView(page, 'data', 'webview');
  await page.waitForFunction(() => [...document.querySelectorAll('main dt')].some((dt) => dt.textContent === 'Resident memory'));
  check(/MiB/.test(await shownValue(page, 'Resident memory') || ''), 'the summary shows memory in MiB');
  await shoot(page, 'data-webview');
  await openView(page, 'data', 'lifecycle');
  // A summary may cross the stop on its way; only what follows the module's stop counts.
  const summaries = () => seen.filter((type) => type === 'getPerformanceSummary/update').length;
  await waitUntil('the module\'s stop of the summary', () => seen.includes('getPerformanceSummary/stop'));
  const before = summaries();
  await new Promise((resolve) => setTimeout(resolve, 6500));  // longer than the 5 s the summary repeats
  const after = summaries();
  check(after === before, `no summary arrives after the view was left (${before} then ${after})`);
  await page.$$eval('main .seg button', (buttons) => buttons.find((b) => b.textContent === 'Error analysis').click());
  await page.waitForFunction(() => [...document.querySelectorAll('main dt')].some((dt) => dt.textContent === 'Failed requests'));
  const failures = await shownValue(page, 'Failed requests');
  const byError = await tableRows(page);
  // The refused visit alone: the certificate checks made their handshakes.
  check(failures === '1' && byError.length === 1 && /connect/i.test(byError[0][0]),
    `error analysis counts the refused visit only (${failures}: ${JSON.stringify(byError)})`);
  await shoot(page, 'data-lifecycle');
  await openView(page, 'data', 'records');
  await page.waitForFunction(() => [...document.querySelectorAll('main .btn.small')].some((b) => b.textContent === 'run-1.json'));
  await page.$$eval('main .btn.small', (buttons) => buttons.find((b) => b.textContent === 'run-1.json').click());
  await page.waitForSelector('main dl.kv dt');
  check(await shownValue(page, 'Local address') === '127.0.0.1', 'the record\'s fields are named for people');
  const pending = await tableRows(page);
  check(pending.some((r) => r.includes('https://127.0.0.1:9/slow')), 'the request that never completed is listed');
  await shoot(page, 'data-records');
}

async function reloadDuringRun({ page }) {
  await openView(page, 'network', 'ping');
  await typeTarget(page, '127.0.0.1');
  await page.click('main form .btn.primary');
  await page.waitForSelector('main tbody tr');
  await page.reload({ waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#conn.online');
  await openView(page, 'network', 'ping');
  await typeTarget(page, '::1');
  const duration = await page.$('main form input[type="number"]');
  await duration.click({ clickCount: 3 });
  await duration.type('5');
  await runToEnd(page);
  const rows = await tableRows(page);
  const error = await page.$eval('main .banner.bad', (b) => b.textContent).catch(() => '');
  check(rows.length > 0 && rows.every((r) => r[1] === '::1') && !error, `the run after the reload has its own replies (${rows.length}, "${error}")`);
  await openTab(page, 'export');
  await page.waitForFunction(() => document.querySelectorAll('main .grid2 tbody tr').length > 0);
  const history = await page.$$eval('main .grid2 .card:first-child tbody tr', (r) => r.map((row) => row.textContent));
  check(history.some((t) => t.includes('::1')) && history.some((t) => t.includes('Certificate check')),
    `History keeps the targets of the load before the reload (${history.length})`);
}

async function exportAll({ page }) {
  await openTab(page, 'export');
  await page.click('main .btn.primary');
  await page.waitForSelector('main .banner.ok');
  // The module answers when the write is queued; the file follows on its I/O thread.
  const logs = path.join(home, 'logs');
  const written = await waitUntil('the export in the home\'s logs', () => {
    const folder = fs.readdirSync(logs).find((n) => n.startsWith('diag_data_'));
    const file = folder && fs.readdirSync(path.join(logs, folder)).find((n) => /^diagnostic_data_\d{14}\.json$/.test(n));
    return file && path.join(logs, folder, file);
  });
  const saved = JSON.parse(fs.readFileSync(written, 'utf8'));
  check('advancedTest' in saved && 'pingTest' in saved && saved.appSetting.clientVer === CLIENT_VERSION,
    'the export holds the session results');
  check((saved.networkTest.http || []).length === 3 && (saved.networkTest.cert || []).length === 3
    && (saved.advancedTest.mtr || []).length === 1 && (saved.advancedTest.tr || []).length === 2
    && (saved.mediaPath.media || []).length === 1,
    'every run is kept: three HTTP visits, three certificate checks, mtr, two traceroutes, the call quality');
  const downloaded = await waitForDownload('diagnostic_data_');
  check(downloaded === fs.readFileSync(written, 'utf8'), 'the browser downloaded the same text');
  await shoot(page, 'export');
}

// The check's headline without its advice line.
async function headline(page) {
  return page.$eval('main .banner span span', (el) => el.textContent.trim()).catch(() => '');
}

// The module runs the check against the account's one address (a literal, so the name step is
// skipped) with no media server known: every step that runs is fine.
async function checkAccount(s) {
  const { page, account } = s;
  await openView(page, 'network', 'check');
  await typeTarget(page, '');
  check((await textOf(page, 'main form .btn.primary')) === 'Check my connection', 'one button starts the check');
  const rows = await runCheckToEnd(page);
  s.liveCheckRows = rows.map((row) => row.slice(1));
  const at = new URL(account).host;
  const host = new URL(account).hostname;
  const byStep = Object.fromEntries(rows.map((r) => [r[0], r]));
  check(rows.map((r) => r[0]).join() === 'adapters,names,http,cert,route,ping,media'
    && byStep.http[1] === `HTTP visit · ${at}` && byStep.route[1] === `Route · ${host}`,
  `the module's plan, against the account's address (${rows.map((r) => r[1]).join(' | ')})`);
  check(byStep.names[2] === 'Skipped' && byStep.names[3].startsWith(`${host} is an address: there is no name to look up.`),
    `names: ${byStep.names.slice(2).join(': ')}`);
  check(byStep.http[2] === 'Fine' && /^Answered 200 in [\d.]+ m?s \(name lookup/.test(byStep.http[3]), `HTTP: ${byStep.http.slice(2).join(': ')}`);
  check(byStep.cert[2] === 'Fine' && new RegExp(`^Trusted, issued for ${host}, valid for another (29|30) days\\.$`).test(byStep.cert[3]),
    `certificate: ${byStep.cert.slice(2).join(': ')}`);
  check(byStep.route[2] === 'Fine' && /^The server answers in 1 hop, /.test(byStep.route[3]), `route: ${byStep.route.slice(2).join(': ')}`);
  check(byStep.ping[2] === 'Fine' && /^4 of 4 pings answered/.test(byStep.ping[3]), `ping: ${byStep.ping.slice(2).join(': ')}`);
  check(byStep.media[2] === 'Skipped' && byStep.media[3].startsWith('No media server is known'), `media: ${byStep.media.slice(2).join(': ')}`);
  // Where the machine has no adapter but loopback, that step is worth a look; the rest is fine.
  const said = await headline(page);
  check(rows.every((r) => r[2] !== 'Broken') && (byStep.adapters[2] === 'Fine' ? said === 'Meetings should work from here: all 5 steps are fine.'
    : said.startsWith('Meetings should work, with 1 thing worth a look. Only the loopback adapter')), `headline: "${said}"`);
  check((await textOf(page, 'main .progress')).startsWith('Finished'), 'the progress line says the check finished');
  await shoot(page, 'network-check');
  await openTab(page, 'client');
  const certCard = await page.$$eval('main .card', (cards) => cards.map((c) => c.textContent).find((text) => text.includes('Certificates')));
  check(certCard.includes(account) && !certCard.includes('No certificate checked yet.'), 'the Client tab shows the certificate the check saw');
  await openView(page, 'network', 'check');
  await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Copy as text').click());
  await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('copied as text'));
  const copied = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
  const column = copied[3].indexOf('Verdict');
  check(copied[0] === `Connection check: ${account}` && copied.some((line) => line.endsWith(said))
    && rows.every((row, i) => copied[4 + i].startsWith(row[1]) && copied[4 + i].slice(column).startsWith(`${row[2]} `)),
  `the text report lines up step, verdict and finding ("${copied[5]}")`);
  await page.$$eval('main button', (buttons) => buttons.find((b) => b.textContent === 'Download JSON').click());
  const saved = JSON.parse(await waitForDownload('korvo-check-'));
  const kept = (step) => (saved.steps || []).find((x) => x.step === step) || {};
  check(saved && saved.kind === 'check' && saved.plan.length === 7 && saved.report && saved.report.verdict !== 'broken'
    && kept('http').result.http_code === 200 && kept('cert').result.cert_info, 'the JSON holds the module\'s plan, steps with their results and report');
}

// A closed port: the visit is the one broken step, named with its host and port, and the
// headline says what to do about it.
async function checkRefusedPort({ page }) {
  const port = await closedPort();
  await typeTarget(page, `https://127.0.0.1:${port}/`);
  const rows = await runCheckToEnd(page);
  const byStep = Object.fromEntries(rows.map((r) => [r[0], r]));
  const named = new RegExp(`^127\\.0\\.0\\.1 (refused the connection to port ${port}\\.|port ${port} cannot be reached: )`);
  check(byStep.http[2] === 'Broken' && named.test(byStep.http[3]), `HTTP: ${byStep.http.slice(2).join(': ')}`);
  check(byStep.route[2] !== 'Broken' && byStep.ping[2] !== 'Broken', `route and ping are witnesses, never broken (${byStep.route[2]}, ${byStep.ping[2]})`);
  check(rows.filter((r) => r[2] === 'Broken').length === 1 + (byStep.cert[2] === 'Broken'), 'nothing else is broken but the visit and its certificate');
  const said = await headline(page);
  check(said.startsWith('Meetings will not work from here. ') && byStep.http[3].startsWith(said.slice('Meetings will not work from here. '.length)),
    `the headline names the visit's finding: "${said}"`);
  check(new RegExp(`^Ask the .* 127\\.0\\.0\\.1 port ${port}`).test(await page.$eval('main .banner .advice', (el) => el.textContent)),
    'the headline says what to do, naming the host and port');
  await shoot(page, 'network-check-refused');
}

async function checkStopped({ page }) {
  await typeTarget(page, '');
  await page.click('main form .btn.primary');
  // The route runs its rounds for seconds after the quick steps have ended.
  await page.waitForSelector('main tbody tr[data-step="route"][data-verdict="running"]', { timeout: 60000 });
  await page.waitForSelector('main tbody tr[data-step="http"][data-verdict="fine"]', { timeout: 60000 });
  await page.$$eval('main form button', (buttons) => buttons.find((b) => b.textContent === 'Stop').click());
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 15000 });
  const rows = await checkRows(page);
  const route = rows.find((r) => r[0] === 'route');
  check(route[3] === 'Stopped before this step ended.' && rows.some((r) => r[2] === 'Fine'), `stopped during the route (${route.slice(2).join(': ')})`);
  const said = await headline(page);
  check((await textOf(page, 'main .progress')).startsWith('Stopped') && /^Stopped: \d of 7 steps had ended\.$/.test(said),
    `the check says it was stopped ("${said}")`);
  await shoot(page, 'network-check-stopped');
  await openTab(page, 'export');
  const listed = await page.waitForFunction(() => document.querySelector('main').textContent.includes('Check my connection: Connection check ×'))
    .then(() => true, () => false);
  check(listed, 'the export lists the checks');
  // A second export, with the checks in it, for the viewer below.
  const exports = () => fs.readdirSync(downloads).filter((n) => n.startsWith('diagnostic_data_') && n.endsWith('.json'));
  const before = exports().length;
  await page.click('main .btn.primary');
  await waitUntil('a second export download', () => exports().length > before);
}

async function exportViewer({ page, liveRoutes, liveCheckRows }) {
  // The newest export: it holds the checks too (the names sort by time).
  const name = fs.readdirSync(downloads).filter((n) => n.startsWith('diagnostic_data_') && n.endsWith('.json')).sort().pop();
  const text = fs.readFileSync(path.join(downloads, name), 'utf8');
  await openView(page, 'network', 'ping');
  const liveStats = await page.$$eval('main .stats .stat', (stats) => stats.map((s) => s.textContent));
  const liveReplies = await tableRows(page);
  // Every page text from here on is counted: the viewer must send none.
  await page.evaluate(() => {
    window.korvoTestSent = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) { window.korvoTestSent.push(String(data)); return send.call(this, data); };
  });
  await page.evaluate((fileName, content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], fileName, { type: 'application/json' }));
    document.getElementById('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, text);
  await page.waitForSelector('main .viewer');
  const lead = await textOf(page, 'main .viewer .panel-head p');
  check(lead.startsWith(name) && lead.includes(CLIENT_VERSION), `the banner names the file and the client version ("${lead}")`);
  check(await page.$eval('#tabs', (el) => el.offsetHeight === 0) && !(await page.$('main form .btn.primary')),
    'no tab and no start button while viewing');
  const cards = await page.$$eval('main .viewer .card', (list) => list.map((card) => ({
    title: card.querySelector('h2').textContent,
    stats: [...card.querySelectorAll('.stats .stat')].map((s) => s.textContent),
    rows: [...card.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent.trim())),
  })));
  const pingCard = cards.filter((c) => c.title === 'Ping: ::1').pop();
  check(pingCard && JSON.stringify(pingCard.stats) === JSON.stringify(liveStats)
    && JSON.stringify(pingCard.rows) === JSON.stringify(liveReplies),
    `the ::1 ping shows the live statistics and ${liveReplies.length} replies (${pingCard ? pingCard.stats.join(' | ') : 'no card'})`);
  for (const mode of ['mtr', 'tr']) {
    const shown = cards.find((c) => c.title === `${mode === 'mtr' ? 'mtr' : 'Traceroute'}: ${ROUTE_TARGET}`);
    check(shown && JSON.stringify(shown.rows) === JSON.stringify(liveRoutes[mode]),
      `${mode}: the same hops as the live table (${shown ? shown.rows.length : 'no card'} rows)`);
  }
  const saved = JSON.parse(text);
  check(cards.filter((c) => /^HTTP visit: /.test(c.title)).length === saved.networkTest.http.length
    && cards.filter((c) => /^Certificate check: /.test(c.title)).length === saved.networkTest.cert.length
    && cards.some((c) => c.title === 'Network adapters') && cards.some((c) => c.title === 'Client'),
    `every visit, certificate check, the adapters and the client are shown (${cards.length} cards)`);
  const checks = cards.filter((c) => c.title.startsWith('Connection check: '));
  check(checks.length === saved.connectionCheck.check.length && checks.length > 0
    && JSON.stringify(checks[0].rows) === JSON.stringify(liveCheckRows),
    `every connection check is shown, the first with the rows it had live (${checks.length} checks)`);
  await shoot(page, 'viewer');
  for (const [title, shot] of [[`mtr: ${ROUTE_TARGET}`, 'viewer-mtr'], ['HTTP visit: ', 'viewer-http'], ['Connection check: ', 'viewer-check']]) {
    await page.$$eval('main .viewer .card h2', (heads, wanted) => heads.find((h2) => h2.textContent.startsWith(wanted)).scrollIntoView(), title);
    await shoot(page, shot);
  }
  await page.keyboard.press('Escape');
  await page.click('#tab-network').catch(() => {});
  await new Promise((resolve) => setTimeout(resolve, 1500));  // time for anything that would go out
  check((await page.evaluate(() => window.korvoTestSent.length)) === 0, 'nothing was sent to the module while viewing');
}

async function viewerRefusesNonExport({ page }) {
  const notExport = path.join(downloads, 'package.json');
  fs.writeFileSync(notExport, JSON.stringify({ name: 'x', version: '1.0.0' }));
  await page.evaluate(() => window.scrollTo(0, 0));
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open-export')]);
  await chooser.accept([notExport]);
  await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('package.json'));
  const said = await textOf(page, '#toasts');
  check(said.includes('"package.json" is not an export of this page: it holds no diagnostic results.'), `the refusal is one sentence ("${said}")`);
  check(!!(await page.$('main .viewer .card')), 'the export shown before stays shown');
  await shoot(page, 'viewer-refused');
  check((await page.evaluate(() => window.korvoTestSent.length)) === 0, 'still nothing sent');
  await page.$$eval('main .viewer button', (buttons) => buttons.find((b) => b.textContent === 'Leave the viewer').click());
  await page.waitForSelector('#tab-network[aria-selected="true"]');
  check((await textOf(page, '#conn-text')) === 'Connected', 'leaving the viewer brings the live page back');
  fs.rmSync(notExport);
}

async function serveView({ page }) {
  const name = fs.readdirSync(downloads).find((n) => n.startsWith('diagnostic_data_') && n.endsWith('.json'));
  const viewer = spawn(korvoDiag, ['serve', '--home', home, '--view', path.join(downloads, name)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  viewer.stderr.on('data', (chunk) => { err += chunk; });
  const address = await within(new Promise((resolve, reject) => {
    viewer.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(LAUNCH_ADDRESS);
      if (match) resolve(match[0]);
    });
    viewer.on('exit', (code) => reject(new Error(`serve --view exited with ${code}: ${err}`)));
  }), 'the address of serve --view').catch((error) => { viewer.kill('SIGKILL'); throw error; });
  const second = await browser.newPage();
  await second.setViewport({ width: 1280, height: 800 });
  await second.evaluateOnNewDocument(() => {
    window.korvoTestSockets = 0;
    const Native = WebSocket;
    window.WebSocket = function (...args) { window.korvoTestSockets += 1; return new Native(...args); };
  });
  await second.goto(address, { waitUntil: 'domcontentloaded' });
  await second.waitForSelector('main .viewer .card');
  const lead = await second.$eval('main .viewer .panel-head p', (el) => el.textContent);
  check(lead.startsWith(name), `the served export is shown ("${lead}")`);
  const clientLine = await textOf(second, '#client-line');
  check(clientLine.endsWith(CLIENT_VERSION), `the top line names the client that exported it ("${clientLine}")`);
  check((await second.$$eval('main .viewer button', (b) => b.map((x) => x.textContent))).every((t) => t !== 'Leave the viewer')
    && (await textOf(second, '#conn-text')) === 'Viewing a file', 'no live page to leave to; the status says a file is shown');
  check((await second.evaluate(() => window.korvoTestSockets)) === 0, 'the page opened no connection to a module');
  await shoot(second, 'viewer-served');
  await second.close();
  const status = await within(new Promise((resolve) => { viewer.on('exit', resolve); viewer.kill('SIGINT'); }),
    'serve --view to end on Ctrl-C').catch((error) => { viewer.kill('SIGKILL'); throw error; });
  check(status === 130, `serve --view ends on Ctrl-C (exit ${status})`);
}

async function status800({ page }) {
  await page.setViewport({ width: 800, height: 600 });
  await openTab(page, 'network');
  const words = await page.$eval('#conn-text', (el) => (el.offsetWidth > 0 ? el.textContent : ''));
  check(words === 'Connected', `the status says "${words}" at 800 px`);
  await shoot(page, 'network-800');
}

async function narrowWindow({ page }) {
  await page.setViewport({ width: 390, height: 800 });
  await openTab(page, 'network');
  await shoot(page, 'narrow-network');
  await page.setViewport({ width: 1280, height: 800 });
}

async function germanTakeover({ page, url }) {
  await openView(page, 'network', 'ping');
  await typeTarget(page, '127.0.0.1');
  await page.click('main form .btn.primary');
  await page.waitForSelector('main tbody tr');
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
  // The window that took over holds the runs the first made: its export has every one of them.
  await openTab(second, 'export');
  const sessionRows = await second.$$eval('main .card', (cards) => cards[1].querySelectorAll('tbody tr').length);
  const firstRuns = await page.evaluate(() => Object.values(JSON.parse(localStorage.getItem('korvo.diagnostics.results')))
    .filter((m) => m && typeof m === 'object').flatMap((m) => Object.values(m)).filter(Array.isArray).flat().length);
  check(sessionRows > 0 && sessionRows === Math.min(firstRuns, 500), `the second window lists the session's ${firstRuns} runs (${sessionRows})`);
  await shoot(second, 'export-de-taken-over');
  await page.bringToFront();
  await shoot(page, 'taken-over');
  await second.bringToFront();
  await openTab(second, 'network');
  await second.click('.side button[data-key="route"]');
  await typeTarget(second, ROUTE_TARGET);
  const duration = await second.$('main form input[type="number"]');
  await duration.click({ clickCount: 3 });
  await duration.type('5');
  await runToEnd(second, 90000);
  const headers = await second.$$eval('main thead th', (ths) => ths.map((th) => th.textContent));
  const rows = await tableRows(second);
  check(headers.includes('Mittel (ms)') && rows.length && /^\d+,\d\d$/.test(rows[rows.length - 1][5]),
    `German headers and numbers (${headers[5]}: ${rows.length ? rows[rows.length - 1][5] : 'no rows'})`);
  await shoot(second, 'network-route-de');
  // The module's own words in German: the verification's reason key, worded by the catalogue.
  await second.click('.side button[data-key="cert"]');
  await typeTarget(second, await startTlsServer(pki.expired));
  await runToEnd(second);
  const germanVerdict = await bannerText(second);
  check(germanVerdict === 'Dem Zertifikat wird nicht vertraut: das Zertifikat ist abgelaufen',
    `the expired certificate's reason in German ("${germanVerdict}")`);
  await shoot(second, 'network-cert-expired-de');
  await page.bringToFront();
  await page.click('#overlay-retry');
  await page.waitForSelector('#overlay', { hidden: true });
  await page.waitForSelector('main form .btn.primary:not([hidden])');
  const progress = await textOf(page, 'main .progress');
  check(progress.startsWith('Interrupted'), `the run the other window held is not left on Stop ("${progress.slice(0, 60)}")`);
}

// The steps in the order they run: later ones build on what earlier ones left (runs in the
// history, downloads, the first check's rows).
const STEPS = [
  ['page opens and shows the client version', pageOpens],
  ['another local server reached by a redirect gets nothing that opens the page', redirectedToAnotherServer],
  ['usage statistics: the Client switch and the Policies list agree', usageSwitchMatchesPolicy],
  ['network tab', networkTab],
  ['ping 127.0.0.1', pingLoopback],
  ['HTTP visit of a local web site', httpVisit],
  ['HTTP visit of a refused port says why, in words', httpRefused],
  ['the refused visit taken away: copied as text, downloaded as JSON', httpEvidence],
  ['Enter in the target starts and takes focus to the results; Esc stops; visits show elapsed time', keyboardRuns],
  ['certificate: trusted, self-signed and expired servers', certificates],
  ['ping: a host name with a space or 300 characters is refused on the page', pingRefusesBadNames],
  [`route: mtr towards ${ROUTE_TARGET}`, (s) => routeRun(s, 'mtr', 'mtr')],
  [`route: tr towards ${ROUTE_TARGET}`, (s) => routeRun(s, 'tr', 'Traceroute')],
  ['ping over tcp: the page server\'s port answers open', pingTcp],
  [`route: tcp tr towards ${ROUTE_TARGET}, port 443 closed`, routeTcpClosed],
  ['call quality: UDP to a STUN server on loopback', callQuality],
  ['client tab: log level and settingChange', clientTab],
  ['policies tab lists policy 85', policiesTab],
  ['experiments tab: Reset all asks first', experimentsResetAsks],
  ['data tab', dataTab],
  ['data: a telemetry file is listed, shown and exported', telemetryFile],
  ['data: web-view performance streams while shown and stops when left', webviewAndRecords],
  ['a reload during a run: the next run works and the history is kept', reloadDuringRun],
  ['export all results', exportAll],
  ['check my connection: the module checks the account\'s service address on loopback', checkAccount],
  ['check my connection: a closed port is the one cause; route and ping stay witnesses', checkRefusedPort],
  ['check my connection: Stop during the route ends the check there', checkStopped],
  ['an export dropped back on the page shows the figures the live views showed', exportViewer],
  ['a file that is not an export is refused with one sentence', viewerRefusesNonExport],
  ['korvo-diag serve --view shows the export with no module behind it', serveView],
  ['800 px: the connection status keeps its words', status800],
  ['narrow window', narrowWindow],
  ['German, and a second page takes over', germanTakeover],
];

async function main() {
  const session = await openSession();
  for (const [name, run] of STEPS) await step(name, () => run(session));
}

let exitCode = 1;
try {
  await main();
  const status = await stopServer();
  // 128 + SIGINT, after the module was shut down as "!quit" does.
  check(status === 130, `Ctrl-C stops korvo-diag cleanly (exit ${status})`);
  exitCode = failures ? 1 : 0;
} catch (error) {
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  await stopServer();
  fs.rmSync(scratch, { recursive: true, force: true });
  for (const server of webServers) server.close();
}
if (failedSteps.length) console.log(`\nfailed steps:\n${failedSteps.map((name) => `  ${name}`).join('\n')}`);
console.log(exitCode ? `${failures || 1} check(s) failed; screenshots in ${artifacts}` : `all checks passed; screenshots in ${artifacts}`);
process.exit(exitCode);

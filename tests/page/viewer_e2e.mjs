// The export viewer in headless Chromium against hostile exports: wrong-typed fields, keys that
// name Object.prototype, values of hundreds of thousands of characters, bidi overrides, and a
// dropped file that is no export. Each is dropped on a live `korvo-diag serve` page; the valid
// runs must show, the damaged part be named, nothing be wider than the window, and the live
// connection survive. Usage: node viewer_e2e.mjs KORVO_DIAG ARTIFACT_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { startServe } from './launch_address.mjs';

const [korvoDiag, artifacts] = process.argv.slice(2);
const CHROMIUM = process.env.KORVO_CHROMIUM || '/usr/bin/chromium';
const WAIT = 20000;
fs.mkdirSync(artifacts, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvo-viewer-'));
let failures = 0;

function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) failures += 1;
}

const PING = { target: '127.0.0.1', outcome: 'stop', code: 0, errors: [], endedAt: '2026-12-13T09:00:00.000Z',
  replies: [{ seq: 1, ip: '127.0.0.1', ttl: 64, rtt: 0.5, note: '' }], statistics: null };
const step = (extra) => ({ step: 'http', target: 'https://127.0.0.1/', verdict: 'broken', key: 'check.http.failed', figures: {}, ...extra });
const checkRun = (overall, steps) => ({ target: 'https://127.0.0.1/', outcome: 'done', steps, overall, endedAt: '2026-12-13T09:00:00.000Z' });
const cert = (info) => ({ url: 'https://127.0.0.1:8443/', outcome: 'stop', code: 0, endedAt: '2026-12-13T09:00:00.000Z',
  result: { cert_pem: '', cert_info: { Subject: 'CN=x', Issuer: 'CN=y', Verified: true, 'Verify Error': '', ...info } } });

// name, export document, what must show: runs (card titles starting so), skipped (names in the
// warning), text (in the viewer).
const HOSTILE = [
  ['a check whose overall key is __proto__', {
    pingTest: { ping: [PING] },
    connectionCheck: { check: [checkRun({ verdict: 'fine', key: '__proto__', figures: {} }, [step()])] },
  }, { runs: ['Ping: 127.0.0.1', 'Connection check: '], text: '__proto__' }],
  ['a step whose curl figure is null', {
    pingTest: { ping: [PING] },
    connectionCheck: { check: [checkRun({ verdict: 'broken', key: 'check.overall.broken', figures: { n: 1, total: 1 } },
      [step({ figures: { curl: null } })])] },
  }, { runs: ['Ping: 127.0.0.1', 'Connection check: '], text: 'The visit failed' }],
  ['a check from the module whose reason and figures were edited', {
    pingTest: { ping: [PING] },
    connectionCheck: { check: [{ target: 'https://127.0.0.1/', outcome: 'done', endedAt: '2026-12-13T09:00:00.000Z',
      plan: [{ step: 'http', target: 'https://127.0.0.1/' }],
      steps: [{ index: 0, step: 'http', target: 'https://127.0.0.1/', verdict: 'broken', reason: '__proto__', figures: { host: {} } }],
      report: { verdict: 'broken', reason: 'http.refused', figures: { host: ['x'], port: '\u202E443' } } }] },
  }, { runs: ['Ping: 127.0.0.1', 'Connection check: '], text: 'does not know (__proto__)' }],
  ['an adapter whose IPv4 address is a string', {
    pingTest: { ping: [PING] },
    networkTest: { networkInfo: { adapter_list: [{ name: 'eth0', is_activate: true, ipv4_address: '198.18.0.7', ipv6_address: 5 }] } },
  }, { runs: ['Ping: 127.0.0.1', 'Network adapters'], text: '198.18.0.7' }],
  ['fields of every wrong type beside a valid run', {
    pingTest: { ping: [PING, { target: 5 }], multiPing: [{ target: 'x', statistics: { packetSend: {}, minimum: [] } }] },
    advancedTest: { mtr: 'lost', tr: [{ target: 'y', hops: [{ index: '1', hosts: [] }] }] },
    networkTest: { cert: [cert({ Subject: { CN: 'object' }, 'Chain Length': 'two', 'Not After': [] })], http: [{ url: 'z', result: [] }] },
    appSetting: { clientVer: 7, loginedUrls: [] },
    meetingTest: { toString: 'x', __proto__: 'y' },
  }, { runs: ['Ping: 127.0.0.1', 'Multi-ping: x', 'Certificate check: '], skipped: ['pingTest.ping[2]', 'advancedTest.mtr', 'advancedTest.tr[1]'] }],
  ['values of 200,000 and 400,000 characters', {
    networkTest: { cert: [cert({ Subject: 'CN=' + 'a'.repeat(200000), Issuer: 'O=' + 'b'.repeat(400000) })] },
    pingTest: { ping: [{ ...PING, target: 'h'.repeat(100000) }] },
  }, { runs: ['Certificate check: ', 'Ping: hhhh'], text: '197,955 more characters' }],
  ['a bidi override in a target', {
    pingTest: { ping: [{ ...PING, target: '\u202Egnp.exe' }] },
    advancedTest: { mtr: [{ target: 'שלום.example', hops: [{ index: 1, hosts: ['\u2067198.18.0.1'] }] }] },
  }, { runs: ['Ping: \\u202Egnp.exe', 'mtr: שלום.example'], text: '\\u2067198.18.0.1', isolated: 'שלום.example' }],
];

async function drop(page, fileName, content) {
  await page.evaluate((name, text) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([text], name, { type: 'application/json' }));
    document.getElementById('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, fileName, content);
}

async function leaveViewer(page) {
  await page.$$eval('main .viewer button', (b) => b.find((x) => x.textContent === 'Leave the viewer').click());
  await page.waitForSelector('#tab-network[aria-selected="true"]');
}

async function hostileExport(page, [name, doc, want], i) {
  console.log(`\n== ${name}`);
  await drop(page, `hostile-${i}.json`, JSON.stringify(doc));
  await page.waitForSelector('main .viewer .card', { timeout: WAIT });
  const shown = await page.evaluate(() => ({
    titles: [...document.querySelectorAll('main .viewer .card h2')].map((h2) => h2.textContent),
    warning: (document.querySelector('main .viewer .banner.warn') || {}).textContent || '',
    text: document.querySelector('main .viewer').textContent,
    status: document.getElementById('conn-text').textContent,
    wide: document.documentElement.scrollWidth - window.innerWidth,
    isolated: [...document.querySelectorAll('main .viewer .card h2 bdi')].map((el) => el.textContent),
  }));
  for (const title of want.runs) check(shown.titles.some((t) => t.startsWith(title)), `shows "${title.slice(0, 40)}"`);
  for (const where of want.skipped || []) check(shown.warning.includes(where), `names ${where} as not shown`);
  if (want.text) check(shown.text.includes(want.text), `says "${want.text}"`);
  if (want.isolated) check(shown.isolated.includes(want.isolated), `"${want.isolated}" sits in its own <bdi> in the title`);
  check(!/[\u202A-\u202E\u2066-\u2069]/.test(shown.text), 'no bidi control reaches the page');
  check(shown.wide <= 0, `nothing wider than the window (${shown.wide} px over)`);
  check(shown.status === 'Viewing a file', `in view mode ("${shown.status}")`);
  await page.screenshot({ path: path.join(artifacts, `viewer-hostile-${i}.png`) });
  await leaveViewer(page);
  check((await page.$eval('#conn-text', (el) => el.textContent)) === 'Connected', 'the live page comes back connected');
}

async function notAnExport(page) {
  console.log('\n== a dropped file that is no export');
  await drop(page, 'notes.json', '{"pingTest": ');
  await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('notes.json'), { timeout: WAIT });
  const said = await page.$eval('#toasts', (el) => el.textContent);
  check(said.includes('"notes.json" is not an export of this page: it is not a JSON file.'), `says so ("${said}")`);
  check(!(await page.$('main .viewer')) && (await page.$eval('#conn-text', (el) => el.textContent)) === 'Connected',
    'the live page stays, connected');
}

async function narrowViewer(page) {
  console.log('\n== 800 px: equal margins');
  await page.setViewport({ width: 800, height: 700 });
  await drop(page, 'narrow.json', JSON.stringify(HOSTILE[4][1]));
  await page.waitForSelector('main .viewer .card');
  const margins = await page.evaluate(() => [...document.querySelectorAll('main .viewer .card, main .viewer .banner, main .viewer .panel-head')]
    .map((el) => { const r = el.getBoundingClientRect(); return [Math.round(r.left), Math.round(document.documentElement.clientWidth - r.right)]; }));
  check(margins.length > 0 && margins.every(([left, right]) => left === right && left >= 16), `left and right margins equal (${JSON.stringify(margins)})`);
  await page.screenshot({ path: path.join(artifacts, 'viewer-hostile-800.png') });
  await leaveViewer(page);
}


let server = null;
let browser = null;
try {
  const started = await startServe(korvoDiag, path.join(scratch, 'home'), WAIT);
  server = started.server;
  browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, userDataDir: path.join(scratch, 'profile'),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
  const page = await browser.newPage();
  page.setDefaultTimeout(WAIT);
  await page.setViewport({ width: 1280, height: 800 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(started.url);
  await page.waitForFunction(() => document.getElementById('conn-text').textContent === 'Connected');
  // Each case reports on its own: one that fails does not hide what the others find.
  const cases = [...HOSTILE.map((hostile, i) => () => hostileExport(page, hostile, i + 1)), () => notAnExport(page), () => narrowViewer(page)];
  for (const run of cases) {
    await run().catch(async (error) => {
      check(false, error.message);
      await page.reload();
      await page.waitForFunction(() => document.getElementById('conn-text').textContent === 'Connected');
    });
  }
  check(errors.length === 0, `no uncaught error in the page (${errors.join('; ')})`);
} catch (error) {
  failures += 1;
  console.log(`FAIL ${error.message}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server && server.exitCode === null) server.kill('SIGINT');
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed; screenshots in ${artifacts}` : `all checks passed; screenshots in ${artifacts}`);
process.exit(failures ? 1 : 0);

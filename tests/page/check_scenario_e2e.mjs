// "Check my connection" in headless Chromium on a meeting site where the routers and the server
// drop ICMP echo and TCP 443 is fine (tests/netns/meeting_site, scenario echo_filtered): the real
// module checks the account's service by name, and the test reads what a person reads. Run by
// run_e2e.sh in the site's client namespace, with the site's client environment (its DNS, its CA).
// Usage: node check_scenario_e2e.mjs KORVO_DIAG ARTIFACT_DIR
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { startServe } from './launch_address.mjs';

const [korvoDiag, artifacts] = process.argv.slice(2);
const CHROMIUM = process.env.KORVO_CHROMIUM || '/usr/bin/chromium';
const WAIT = 20000;
const SERVICE = 'https://meet.example.test/';
fs.mkdirSync(artifacts, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvo-check-'));
let failures = 0;

function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) failures += 1;
}

// The signed-in account: the site's service and its media server (STUN needs no credential).
function writeHome(home) {
  fs.mkdirSync(home, { recursive: true });
  fs.writeFileSync(path.join(home, 'pt_app.json'), JSON.stringify({ logined: true, urls: { krsDomain: SERVICE },
    mediaServers: [{ urls: ['stun:198.18.3.2:3478'] }] }));
}


async function echoFiltered(page) {
  await page.click('#tab-network');
  await page.click('.side button[data-key="check"]');
  await page.click('main form .btn.primary');
  await page.waitForSelector('main form .btn.primary[hidden]', { timeout: 5000 });
  await page.waitForSelector('main tbody tr[data-verdict="running"]');
  await page.screenshot({ path: path.join(artifacts, 'check-echo-filtered-running.png') });
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 90000 });
  const rows = await page.$$eval('main tbody tr', (list) => list.map((r) => [r.dataset.step, ...[...r.cells].map((c) => c.textContent.trim())]));
  const byStep = Object.fromEntries(rows.map((r) => [r[0], r]));
  const said = (step) => (byStep[step] ? byStep[step].slice(1).join(' | ') : 'no row');
  check(rows.map((r) => r[0]).join() === 'adapters,names,http,cert,route,ping,media', `the module's plan (${rows.map((r) => r[1]).join(' | ')})`);
  check(byStep.names[2] === 'Fine' && byStep.names[3].startsWith('meet.example.test resolves to 198.18.3.2 in '), `names: ${said('names')}`);
  check(byStep.http[2] === 'Fine' && /^Answered 200 in /.test(byStep.http[3]), `HTTP: ${said('http')}`);
  check(byStep.cert[2] === 'Fine' && byStep.cert[3].startsWith('Trusted, issued for meet.example.test'), `certificate: ${said('cert')}`);
  check(byStep.route[2] === 'Fine' && /^Routers or the server drop pings; TCP to port 443 reaches the server in 3 hops, (under 0\.1 ms|[\d.]+ m?s)\.$/.test(byStep.route[3]),
    `route, judged by TCP: ${said('route')}`);
  check(byStep.ping[2] === 'Fine' && /^The server does not answer pings \(filtered\); TCP port 443 answers in (under 0\.1 ms|[\d.]+ m?s)\.$/.test(byStep.ping[3]),
    `ping, judged by TCP: ${said('ping')}`);
  check(rows.every((r) => r[2] !== 'Broken'), 'ICMP silence breaks nothing');
  const headline = await page.$eval('main .banner span span', (el) => el.textContent.trim()).catch(() => '');
  check(/^Meetings should work/.test(headline), `headline: "${headline}"`);
  await page.screenshot({ path: path.join(artifacts, 'check-echo-filtered.png'), fullPage: true });
}

let server = null;
let browser = null;
let page = null;
try {
  const home = path.join(scratch, 'home');
  writeHome(home);
  const started = await startServe(korvoDiag, home, WAIT);
  server = started.server;
  browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: true, userDataDir: path.join(scratch, 'profile'),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'] });
  page = await browser.newPage();
  page.setDefaultTimeout(WAIT);
  await page.setViewport({ width: 1280, height: 900 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(started.url);
  await page.waitForFunction(() => document.getElementById('conn-text').textContent === 'Connected');
  await echoFiltered(page);
  check(errors.length === 0, `no uncaught error in the page (${errors.join('; ')})`);
} catch (error) {
  failures += 1;
  console.log(`FAIL ${error.message}`);
  if (page) await page.screenshot({ path: path.join(artifacts, 'check-echo-filtered-failed.png'), fullPage: true }).catch(() => {});
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server && server.exitCode === null) server.kill('SIGINT');
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed; screenshots in ${artifacts}` : `all checks passed; screenshots in ${artifacts}`);
process.exit(failures ? 1 : 0);

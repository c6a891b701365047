// The page in headless Chromium with the module's messages replayed: the views that need a
// network of their own or a module feature (probe protocols, hop names, call quality) are
// driven as a person would and fed the recorded messages of tests/page/unit/recorded.mjs, so
// what they show is checked and photographed without a namespace or a media server.
// Usage: node page_replay.mjs ARTIFACT_DIR. The page is served from resources/ on 127.0.0.1 and
// talks to a host object of this script's (window.korvoSdk.js2native), not to a module.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { recordedCase } from './unit/recorded.mjs';

const [artifacts] = process.argv.slice(2);
const CHROMIUM = process.env.KORVO_CHROMIUM || '/usr/bin/chromium';
const here = path.dirname(fileURLToPath(import.meta.url));
const resources = path.resolve(here, '../../resources');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
fs.mkdirSync(artifacts, { recursive: true });
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'korvo-replay-'));

let failures = 0;
function check(condition, what) {
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  if (!condition) failures += 1;
}

// The page's own files, nothing else.
function serveResources() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(resources, path.normalize(name));
    if (!file.startsWith(resources + path.sep) || !fs.existsSync(file)) { response.writeHead(404).end(); return; }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The host: every start of a task type answers with the next case queued for that type (its
// messages renamed to the page's ids); other commands get an empty success.
function fakeHost(page) {
  const queued = new Map();
  const started = [];
  const deliver = (m) => page.evaluate((text) => window.korvoSdk.native2js(text), JSON.stringify(m));
  async function onText(text) {
    const request = JSON.parse(text);
    const params = request.params || {};
    if (request.functionName !== 'StartDiagnostic' || !queued.has(params.taskType) || !queued.get(params.taskType).length) {
      if (request.functionName !== 'StopDiagnostic') {
        await deliver({ data: { jsCallId: request.jsCallId, code: 0, success: true, payload: {} } });
      }
      return;
    }
    started.push(params);
    const { messages } = recordedCase(queued.get(params.taskType).shift());
    for (const m of messages) {
      await new Promise((resolve) => setTimeout(resolve, 120));
      const data = { ...m, jsCallId: request.jsCallId };
      if ('taskId' in m) data.taskId = params.taskId;
      await deliver({ data });
    }
  }
  return {
    started,
    queue(taskType, name) { if (!queued.has(taskType)) queued.set(taskType, []); queued.get(taskType).push(name); },
    onText: (text) => { onText(text).catch((error) => console.log(`host: ${error.message}`)); },
  };
}

async function shoot(page, name) {
  await new Promise((resolve) => setTimeout(resolve, 250));
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true });
}

async function openView(page, view) {
  await page.click('#tab-network');
  await page.click(`.side button[data-key="${view}"]`);
  await page.waitForSelector(`.side button[data-key="${view}"][aria-current="true"]`);
}
async function press(page, scope, label) {
  await page.$$eval(`${scope} button`, (buttons, wanted) => buttons.find((b) => b.textContent === wanted).click(), label);
}
async function typeInto(page, selector, value) {
  const input = await page.waitForSelector(selector);
  await input.click({ clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (value) await input.type(value);
}
async function runToEnd(page) {
  await page.click('main form .btn.primary');
  await page.waitForSelector('main form .btn.primary[hidden]', { timeout: 5000 }).catch(() => {});
  await page.waitForSelector('main form .btn.primary:not([hidden])', { timeout: 20000 });
}
const rows = (page) => page.$$eval('main tbody tr', (list) => list.map((r) => [...r.cells].map((c) => c.textContent.trim())));
const bannerText = (page) => page.$eval('main .banner', (el) => el.textContent.trim()).catch(() => '');
async function copied(page) {
  await press(page, 'main', 'Copy as text');
  await page.waitForFunction(() => document.getElementById('toasts').textContent.includes('copied as text'));
  return page.evaluate(() => navigator.clipboard.readText());
}

async function probeViews(page, host) {
  await openView(page, 'ping');
  await press(page, 'main form', 'TCP');
  check(await page.$eval('main input.port', (el) => el.value === '443' && !el.closest('.field').hidden), 'TCP shows its port, 443');
  host.queue('ping', 'ping_tcp');
  await typeInto(page, 'main form input[type="text"]', '127.0.0.1');
  await runToEnd(page);
  const sent = host.started.at(-1);
  check(sent.protocol === 'tcp' && sent.port === 443 && !('names' in sent), `ping is sent as tcp to 443 (${JSON.stringify(sent)})`);
  const replies = await rows(page);
  check(replies.length === 2 && replies.every((r) => r[4] === 'port 443 open'), `each reply says the port is open (${replies.map((r) => r[4])})`);
  check((await page.$eval('main .results p', (p) => p.textContent)).endsWith('· TCP port 443'), 'the route line says how it probed');
  await shoot(page, 'replay-ping-tcp');

  await press(page, 'main form', 'Multi-ping');
  await press(page, 'main form', 'UDP');
  check(await page.$eval('main input.port', (el) => el.value) === '33434', 'UDP follows with its own default port');
  host.queue('multiPing', 'multi_ping_udp');
  await runToEnd(page);
  const figures = await page.$$eval('main .stats .stat', (list) => list.map((s) => s.textContent));
  check(figures.includes('UDP port 33434Protocol'), `multi-ping shows how it probed (${figures.join(' | ')})`);

  await openView(page, 'route');
  await press(page, 'main form', 'TCP');
  host.queue('mtr', 'mtr_tcp_names');
  await typeInto(page, 'main form input[type="text"]', '198.18.3.2');
  await runToEnd(page);
  const route = host.started.at(-1);
  check(route.protocol === 'tcp' && route.port === 443 && route.names === true, `mtr is sent with names on (${JSON.stringify(route)})`);
  const hops = await rows(page);
  check(JSON.stringify(hops.map((r) => r[1])) === JSON.stringify(['198.18.1.1r1.chain.test', '198.18.2.2r2.chain.test',
    '198.18.3.2port 443 opensrv.chain.test']), `names beside addresses, the port at the destination (${hops.map((r) => r[1])})`);
  const text = await copied(page);
  check(/\n {2}1\.\|-- r1\.chain\.test +0\.0% +6 /.test(text) && text.includes('HOST: 198.18.1.2') && text.endsWith('Destination: port 443 open\n'),
    `the copied text follows mtr --report with names (${text.split('\n')[4]})`);
  await shoot(page, 'replay-route-mtr-tcp');

  await press(page, 'main form', 'Traceroute');
  await page.click('main form input[type="checkbox"]');
  host.queue('tr', 'traceroute_tcp_closed');
  await runToEnd(page);
  check(host.started.at(-1).names === false, 'names off is sent as names: false');
  const trHops = await rows(page);
  check(trHops.at(-1)[1] === '198.18.3.2port 443 closed', `a closed port is said at the destination (${trHops.at(-1)[1]})`);
  await shoot(page, 'replay-route-tr-closed');
  await typeInto(page, 'main input.port', '70000');
  await page.click('main form .btn.primary');
  check(await bannerText(page) === 'The port must be a number from 1 to 65535.', 'a port out of range is refused on the page');
  await typeInto(page, 'main input.port', '');
}

async function callQuality(page, host) {
  await openView(page, 'media');
  host.queue('media', 'media_udp');
  await typeInto(page, 'main form input[type="text"]', '127.0.0.1:3478');
  await runToEnd(page);
  const sent = host.started.at(-1);
  check(JSON.stringify(sent.servers) === '["127.0.0.1:3478"]' && sent.duration === 5, `the typed server is sent (${JSON.stringify(sent)})`);
  check(await bannerText(page) === 'Calls should sound good.', `UDP answered: "${await bannerText(page)}"`);
  check(await page.$$eval('main svg.plot rect.lost', (r) => r.length) === 1, 'the lost packet is marked on the plot');
  const path = await page.$$eval('main dl.kv dt', (dts) => Object.fromEntries(dts.map((d) => [d.textContent, d.nextElementSibling.textContent])));
  check(path['Public address'] === '127.0.0.1:40123' && path.Transport === 'UDP, straight to the server', `the path (${JSON.stringify(path)})`);
  check((await page.$eval('main .results', (el) => el.textContent)).includes('an estimate of a voice call on this path'), 'it says R and MOS are an estimate');
  await shoot(page, 'replay-media-udp');

  host.queue('media', 'media_relay_tcp');
  await typeInto(page, 'main form input[type="text"]', '');
  await runToEnd(page);
  check(!('servers' in host.started.at(-1)), 'empty: the account\'s servers, nothing sent');
  check(await bannerText(page) === 'Calls will work but fall back to TCP through the relay: expect more delay.', 'the TCP fallback is said first');
  const tried = await rows(page);
  check(tried.length === 3 && tried[1][3] === 'The port is blocked on the way: nothing got through.', `each transport with its reason (${tried.map((r) => r[2])})`);
  const text = await copied(page);
  check(text.startsWith('Call quality: 198.18.3.2:443\n') && text.includes('Relayed address: 198.18.3.2:49160'), 'copied as text');
  await shoot(page, 'replay-media-relay');

  host.queue('media', 'media_no_path_mixed');
  await runToEnd(page);
  const failed = await rows(page);
  check(await bannerText(page) === 'Calls cannot carry audio or video from here: UDP and every relay failed.'
    && failed[3][3].includes('certificate verify failed'), `no path, each failure named (${failed.map((r) => r[2])})`);
  await shoot(page, 'replay-media-no-path');

  host.queue('media', 'media_no_server');
  await runToEnd(page);
  check(await bannerText(page) === 'No media server is configured: add mediaServers to the account or type a server.', 'no server: what to configure');
}

// The connection check: rows appear as the module's step messages arrive, the headline with what
// to do at the end; the export viewer draws the saved check the same way.
// Drops `text` on the page as a person drops an export file, and waits for the viewer.
async function dropExport(page, text) {
  await page.evaluate((content) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([content], 'diagnostic_data.json', { type: 'application/json' }));
    document.getElementById('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, text);
  await page.waitForSelector('main .viewer');
}

async function connectionCheck(page, host) {
  await openView(page, 'check');
  host.queue('check', 'check_look');
  await typeInto(page, 'main form input[type="text"]', '');
  await page.click('main form .btn.primary');
  await page.waitForSelector('main tbody tr[data-verdict="fine"] + tr[data-verdict="running"]');
  const partly = await rows(page);
  check(partly.length === 7 && partly.some((r) => r[1] === 'Running' && r[2] === 'Running…'), `the plan shows at once, unfinished steps running (${partly.map((r) => r[1])})`);
  await shoot(page, 'replay-check-running');
  await page.waitForSelector('main form .btn.primary:not([hidden])');
  check(JSON.stringify(host.started.at(-1)).indexOf('urls') < 0, 'no address typed: no urls sent, the module takes the account\'s');
  const look = await rows(page);
  check(look[6][0] === 'Media path · 198.18.3.2:3478' && look[6][1] === 'Worth a look'
    && look[6][2] === 'Calls work, but only through the relay over TCP (turn-tcp 198.18.3.2:3478): audio and video may lag and break up.Ask the network’s admin to allow UDP to 198.18.3.2 port 3478.',
  `the media row with its advice (${look[6].join(' | ')})`);
  check((await bannerText(page)).startsWith('Meetings should work, with 1 thing worth a look. Calls work'), `the headline (${await bannerText(page)})`);
  await shoot(page, 'replay-check-look');

  host.queue('check', 'check_fine');
  await runToEnd(page);
  check(await bannerText(page) === 'Meetings should work from here: all 7 steps are fine.', `all fine (${await bannerText(page)})`);
  await shoot(page, 'replay-check-fine');

  host.queue('check', 'check_no_name');
  await typeInto(page, 'main form input[type="text"]', 'meet.example.test');
  await runToEnd(page);
  const sent = host.started.at(-1);
  check(JSON.stringify(sent.urls) === '["https://meet.example.test"]', `the typed address is sent as urls (${JSON.stringify(sent.urls)})`);
  const broken = await rows(page);
  check(broken[1][1] === 'Broken' && broken.filter((r) => r[2].startsWith('Not run: meet.example.test did not resolve.')).length === 4,
    `the name is the one cause; the steps needing it are skipped (${broken.map((r) => r[1])})`);
  check((await bannerText(page)) === 'Meetings will not work from here. meet.example.test did not resolve: the name servers 198.18.0.53 did not answer.'
    + 'Ask the network’s admin to check its DNS (198.18.0.53).', `the headline names the cause and what to do (${await bannerText(page)})`);
  await shoot(page, 'replay-check-broken');

  const text = await page.evaluate(() => sessionStorage.getItem('korvo.diagnostics.results'));
  await dropExport(page, text);
  const cards = await page.$$eval('main .viewer .card', (list) => list.filter((c) => c.querySelector('h2').textContent.startsWith('Connection check'))
    .map((c) => [...c.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((cell) => cell.textContent.trim()))));
  check(cards.length === 3 && JSON.stringify(cards[2]) === JSON.stringify(broken), `the viewer shows the three checks as they were shown (${cards.length})`);
  const shownCards = await page.$$('main .viewer .card');
  const lastCheck = (await Promise.all(shownCards.map((c) => c.$eval('h2', (h2) => h2.textContent.startsWith('Connection check'))))).lastIndexOf(true);
  await shownCards[lastCheck].screenshot({ path: path.join(artifacts, 'replay-viewer-check.png') });
  await press(page, 'main .viewer', 'Leave the viewer');
}

async function exportShowsMedia(page) {
  // The export is the session's results as the Export tab writes them.
  const text = await page.evaluate(() => sessionStorage.getItem('korvo.diagnostics.results'));
  const saved = JSON.parse(text);
  check(Array.isArray(saved.mediaPath.media) && saved.mediaPath.media.length === 4, 'the export holds the media runs in mediaPath, the refused start too');
  await dropExport(page, text);
  const titles = await page.$$eval('main .viewer .card h2', (list) => list.map((h2) => h2.textContent));
  check(titles.includes('Call quality: 127.0.0.1:3478') && titles.includes('Call quality: 198.18.3.2:443'), `the viewer shows the media runs (${titles.join(' | ')})`);
  const refused = await page.$$eval('main .viewer .card', (list) => list.find((c) => c.querySelector('h2').textContent.endsWith('media servers'))
    .querySelector('.banner').textContent);
  check(refused.startsWith('No media server is configured'), `a refused start says why in the viewer too (${refused})`);
  await page.$$eval('main .viewer .card h2', (list) => list.find((h2) => h2.textContent.startsWith('Call quality')).scrollIntoView());
  await shoot(page, 'replay-viewer-media');
  await press(page, 'main .viewer', 'Leave the viewer');
}

async function german(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.evaluateOnNewDocument(() => { Object.defineProperty(navigator, 'languages', { get: () => ['de-DE', 'de'] }); });
  const host = fakeHost(page);
  await page.exposeFunction('korvoReplaySend', host.onText);
  await page.evaluateOnNewDocument(() => { window.korvoSdk = { js2native: (text) => window.korvoReplaySend(text) }; });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#tab-network');
  await page.click('#tab-network');
  await page.click('.side button[data-key="media"]');
  host.queue('media', 'media_relay_tcp');
  await runToEnd(page);
  check((await bannerText(page)).startsWith('Anrufe werden gehen'), `German words (${await bannerText(page)})`);
  await shoot(page, 'replay-media-relay-de');
  await page.click('.side button[data-key="check"]');
  host.queue('check', 'check_no_name');
  await runToEnd(page);
  const said = await page.$eval('main .banner span span', (el) => el.textContent);
  check(said === 'Meetings werden von hier aus nicht funktionieren. meet.example.test wurde nicht aufgelöst: die Nameserver 198.18.0.53 haben nicht geantwortet.',
    `the check in German (${said})`);
  await shoot(page, 'replay-check-broken-de');
  await page.close();
}

let exitCode = 1;
const server = await serveResources();
const browser = await puppeteer.launch({
  executablePath: CHROMIUM, headless: true, userDataDir: scratch,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
});
try {
  const url = `http://127.0.0.1:${server.address().port}/`;
  await browser.defaultBrowserContext().overridePermissions(url.slice(0, -1), ['clipboard-read', 'clipboard-sanitized-write']);
  const page = await browser.newPage();
  page.setDefaultTimeout(20000);
  await page.setViewport({ width: 1280, height: 900 });
  const host = fakeHost(page);
  await page.exposeFunction('korvoReplaySend', host.onText);
  await page.evaluateOnNewDocument(() => { window.korvoSdk = { js2native: (text) => window.korvoReplaySend(text) }; });
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('#tab-network');
  for (const [name, step] of [['probe views', probeViews], ['call quality', callQuality], ['export viewer', exportShowsMedia],
    ['connection check', connectionCheck]]) {
    console.log(`\n== ${name}`);
    try { await step(page, host); } catch (error) { check(false, `${name}: ${error.message}`); }
  }
  console.log('\n== German');
  await german(browser, url).catch((error) => check(false, `German: ${error.message}`));
  exitCode = failures ? 1 : 0;
} finally {
  await browser.close().catch(() => {});
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}
console.log(exitCode ? `${failures} check(s) failed; screenshots in ${artifacts}` : `all checks passed; screenshots in ${artifacts}`);
process.exit(exitCode);

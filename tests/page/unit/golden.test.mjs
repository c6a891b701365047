// The views fed the messages the real module sent through the real host, as the contract test
// records them under tests/contract/golden/ (KORVO_GOLDEN_DIR points elsewhere). Change a key on
// either side and this fails. The files are committed, so a case without its file fails too.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { unwrap, Key, Sniff } from '../../../resources/protocol.js';
import { setLanguage } from '../../../resources/text.js';
import { certReport, viewerFields } from '../../../resources/views/cert.js';
import { trHop, mtrHop, hopCells, SILENT_HOST } from '../../../resources/views/route.js';
import { pingReply, multiPingReport } from '../../../resources/views/ping.js';
import { httpReport } from '../../../resources/views/http.js';
import { fileList, fileContent, fileParams } from '../../../resources/views/telemetry.js';
import { performanceFacts } from '../../../resources/views/webview.js';
import { adapterRows } from '../../../resources/views/adapters.js';
import { recordView } from '../../../resources/views/records.js';
import { basicInfo } from '../../../resources/views/client.js';
import { lifecycleValue } from '../../../resources/views/lifecycle.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const folder = process.env.KORVO_GOLDEN_DIR || path.join(root, 'tests/contract/golden');

before(() => setLanguage('en'));

// The messages of one recorded case, unwrapped; the page sent `input`. Throws when the case was
// never recorded.
function recorded(name) {
  const file = path.join(folder, name + '.json');
  assert.ok(fs.existsSync(file), `${file} is missing: record it with KORVO_UPDATE_GOLDEN=1 build/bin/contract_tests`);
  const document = JSON.parse(fs.readFileSync(file, 'utf8'));
  return {
    input: (document.input || []).map((text) => unwrap(text)).filter(Boolean), messages: document.messages.map(unwrap),
    host: document.host || [],
  };
}
function updatesOf(c, taskType) {
  return c.messages.filter((m) => m[Key.taskType] === taskType && m[Key.msgType] !== 'stop' && m[Key.payload] != null);
}
const facts = (report) => Object.fromEntries([...report.facts, ...(report.keyFacts || [])].map(([label, value]) => [label, value]));

// The route table of a recorded run: hops with an address answered with an RTT and no loss,
// hops without one show ??? with full loss; `routers` must have answered, `silent` a hop not.
function routeSays(c, kind, { routers = [], silent = false } = {}) {
  const rows = new Map();
  for (const m of updatesOf(c, kind)) {
    const p = m[Key.payload];
    if (!(Sniff.index in p)) continue;
    const hop = kind === 'tr' ? trHop(p) : mtrHop(p, rows.get(p[Sniff.index]));
    rows.set(p[Sniff.index], hop);
  }
  assert.ok(rows.size > 0, 'no hop was recorded');
  const shown = [...rows.values()].map((hop) => hopCells(hop, kind).cells);
  for (const cells of shown) {
    if (cells[1] === SILENT_HOST) assert.deepEqual([cells[2], cells[5]], ['100.0 %', '—'], cells.join(' | '));
    else assert.ok(cells[2] === '0.0 %' && /\d/.test(cells[5]), cells.join(' | '));
  }
  for (const router of routers) assert.ok(shown.some((cells) => cells[1] === router), `router ${router} is not shown`);
  if (silent) assert.ok(shown.some((cells) => cells[1] === SILENT_HOST), 'no hop shows ???');
}

// Each case the page has something to say about, and what it must say.
const CASES = {
  cert_trusted(c) {
    const report = certReport(updatesOf(c, 'cert')[0]);
    assert.equal(report.headline, 'The certificate is trusted.');
    assert.match(facts(report)['Serial number'], /^[0-9A-F]+$/);
    assert.match(facts(report)['Valid from'], /\d{4}/);
  },
  cmd_show_cert_viewer(c) {
    // The fields the host's viewer accepted are the ones the page sends for a checked certificate.
    const accepted = Object.keys(c.input[0].params).filter((k) => k !== Key.context).sort();
    const sent = viewerFields(certReport(updatesOf(recorded('cert_trusted'), 'cert')[0]).info);
    assert.deepEqual(Object.keys(sent).sort(), accepted);
    assert.ok(Object.values(sent).every((v) => v !== ''), JSON.stringify(sent));
    assert.ok(c.host.some((line) => line.includes('show certificate viewer')));
  },
  cert_self_signed(c) {
    const report = certReport(updatesOf(c, 'cert')[0]);
    assert.equal(report.headline, 'The certificate is not trusted: self-signed certificate');
    assert.match(facts(report)['Valid until'], /\d{4}/);
  },
  cert_expired(c) {
    const report = certReport(updatesOf(c, 'cert')[0]);
    assert.equal(report.headline, 'The certificate is not trusted: certificate has expired');
    assert.match(facts(report)['Valid until'], /expired$/);
  },
  traceroute: (c) => routeSays(c, 'tr'),
  traceroute_routers: (c) => routeSays(c, 'tr', { routers: ['198.18.1.1', '198.18.2.2'] }),
  traceroute_silent_hop: (c) => routeSays(c, 'tr', { silent: true }),
  mtr: (c) => routeSays(c, 'mtr'),
  mtr_routers: (c) => routeSays(c, 'mtr', { routers: ['198.18.1.1', '198.18.2.2'] }),
  mtr_silent_hop: (c) => routeSays(c, 'mtr', { silent: true }),
  ping(c) {
    const replies = updatesOf(c, 'ping').map((m) => m[Key.payload]).filter((p) => Sniff.ttl in p).map((p, i) => pingReply(p, i + 1));
    assert.ok(replies.length > 0 && replies.every((r) => r.rtt != null), JSON.stringify(replies));
  },
  multi_ping(c) {
    const m = updatesOf(c, 'multiPing').find((u) => Sniff.packetSend in u[Key.payload]);
    const report = multiPingReport(m);
    assert.equal(report.headline, 'Every ping was answered.');
    assert.match(report.stats[4][1], /^\d+\.\d\d ms$/);
  },
  webservice_200(c) {
    const report = httpReport(updatesOf(c, 'webservice')[0]);
    assert.equal(report.headline, 'The server answered.');
    assert.equal(facts(report)['HTTP status'], '200');
    assert.match(facts(report)['Server address'], /^127\.0\.0\.1 · port \d+$/);
    assert.ok(facts(report)['HTTP version'] && facts(report).Downloaded !== '—');
  },
  webservice_404(c) {
    assert.equal(httpReport(updatesOf(c, 'webservice')[0]).headline, 'The server answered with status 404.');
  },
  webservice_redirect(c) {
    const report = httpReport(updatesOf(c, 'webservice')[0]);
    assert.equal(facts(report).Redirects, '1');
    assert.match(facts(report)['Final address'], /^http:\/\/127\.0\.0\.1/);
  },
  webservice_refused(c) {
    const report = httpReport(updatesOf(c, 'webservice')[0]);
    assert.equal(report.tone, 'bad');
    assert.match(report.headline, /^The visit failed( during connecting)?: No connection could be made to the server\.$/);
  },
  telemetry_files_list(c) {
    const list = fileList(c.messages);
    assert.ok(list.files.length > 0 && list.files.every((f) => f.id && f.name));
  },
  telemetry_details(c) {
    const asked = c.input.find((m) => m.params && m.params.taskType === 'getDetailsByFileId').params;
    assert.equal(asked.id, fileParams(asked.id).id, 'the page names the file as the module reads it');
    const content = fileContent(c.messages);
    assert.ok(!content.error, JSON.stringify(content.error));
    assert.notEqual(content.text, 'null');
  },
  performance(c) {
    const shown = Object.fromEntries(performanceFacts(updatesOf(c, 'getPerformanceSummary')[0][Key.payload]));
    assert.match(shown['Resident memory'], /MiB$/);
    assert.match(shown.Threads, /^\d+$/);
  },
  network_info(c) {
    const rows = adapterRows(updatesOf(c, 'networkInfo')[0][Key.payload]);
    assert.ok(rows.some((r) => r.ipv4.includes('127.0.0.1')));
  },
  records_content(c) {
    const view = recordView(c.messages);
    assert.ok(view.general.some(([label]) => label === 'Local address'), JSON.stringify(view.general));
  },
  cmd_get_basic_info(c) {
    assert.match(basicInfo(c.messages.find((m) => m[Key.payload])[Key.payload]).version, /^\d+(\.\d+)+$/);
  },
  lifecycle(c) {
    const last = c.messages.filter((m) => m[Key.taskType] === 'getLifecycleData' && m[Key.payload]);
    assert.ok(last.some((m) => lifecycleValue([m], 'errorAnalysis') != null));
  },
};

for (const [name, expect] of Object.entries(CASES)) {
  test(`${name}: the view says what the recorded messages mean`, () => expect(recorded(name)));
}

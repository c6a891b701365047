// An export read back: a real export as the session writes it, and files that are not one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createResults, addRun, exportText } from '../../../resources/session.js';
import { readExport, MAX_EXPORT_BYTES } from '../../../resources/export_file.js';
import { exportSummary } from '../../../resources/views/viewer.js';
import { pingStats } from '../../../resources/views/ping.js';
import { hopCells } from '../../../resources/views/route.js';
import { httpReport } from '../../../resources/views/http.js';
import { legacySentence as sentence } from '../../../resources/legacy_check.js';
import { setLanguage, t } from '../../../resources/text.js';

const REPLIES = [{ seq: 1, ip: '127.0.0.1', ttl: 64, rtt: 0.5, note: '' }, { seq: 2, ip: '', ttl: null, rtt: null, note: 'timeout' },
  { seq: 3, ip: '127.0.0.1', ttl: 64, rtt: 1.5, note: '' }];
const HOP = { index: 1, hosts: ['198.18.0.1'], dest: true, loss: 25, sent: 4, received: 3, last: 2, avg: 2.5, best: 1, worst: 4,
  jitter: 0.5, worstJitter: 1, stdev: 0.25, note: '' };

function session() {
  const results = createResults(null);
  addRun(results, 'pingTest', 'ping', { target: '127.0.0.1', outcome: 'stop', code: 0, replies: REPLIES, statistics: null, errors: [], endedAt: '2026-12-13T09:00:00.000Z' });
  addRun(results, 'pingTest', 'multiPing', { target: '127.0.0.1', outcome: 'stop', code: 0, replies: [],
    statistics: { packet_send: 4, package_received: 4, package_lost: 0, minimum: 1, average: 2, maximum: 3, code: 0 }, errors: [] });
  addRun(results, 'advancedTest', 'mtr', { target: '198.18.0.1', outcome: 'stop', hops: [HOP], errors: [] });
  addRun(results, 'networkTest', 'http', { url: 'http://127.0.0.1:8080/', outcome: 'stop', code: 0,
    result: { http_code: 200, dns_ms: 1, connect_ms: 2, total_ms: 10 } });
  addRun(results, 'connectionCheck', 'check', { target: 'https://127.0.0.1:8443/', outcome: 'done',
    steps: [{ step: 'adapters', target: '', verdict: 'fine', key: 'check.adapters.direct', figures: { n: 1, names: 'v0' } }],
    overall: { verdict: 'fine', key: 'check.overall.fine', figures: { n: 1 } } });
  results.networkTest.networkInfo = { adapter_list: [] };
  results.appSetting = { clientVer: '6.4.3.63669', isRelease: true, loginedUrls: { web: 'https://198.18.0.5/' } };
  return results;
}

test('a real export shows every run with the figures its live view showed', () => {
  setLanguage('en');
  const model = readExport(exportText(session(), { exportedAt: '2026-12-13T09:01:00.000Z', language: 'en' }));
  assert.equal(model.error, undefined);
  assert.deepEqual(model.runs.map((r) => r.kind), ['ping', 'multiPing', 'mtr', 'http', 'check']);
  assert.equal(sentence(model.runs[4].run.steps[0]), 'Adapters with an address: v0; connected directly, without a proxy.');
  assert.deepEqual(pingStats(model.runs[0].run.replies), pingStats(REPLIES));
  assert.deepEqual(hopCells(model.runs[2].run.hops[0], 'mtr').cells, hopCells(HOP, 'mtr').cells);
  const visit = model.runs[3].run;
  assert.equal(httpReport({ code: visit.code, payload: visit.result }).total, 10);
  assert.deepEqual(model.networkInfo, { adapter_list: [] });
  assert.deepEqual(model.loginedUrls, { web: 'https://198.18.0.5/' });
  assert.equal(model.version, '6.4.3.63669');
  assert.deepEqual(model.skipped, []);
  const summary = exportSummary(model, 'diagnostic_data_x.json');
  assert.ok(summary.startsWith('diagnostic_data_x.json · exported ') && summary.endsWith(' · client 6.4.3.63669'), summary);
});

test('a file that is not an export gets one sentence, in English and German', () => {
  const cases = [
    ['not JSON', '{"pingTest": ', undefined, 'viewer.notJson'],
    ['JSON of another shape', '[1, 2, 3]', undefined, 'viewer.notExport'],
    ['an object without results', '{"name": "package", "version": "1.0.0"}', undefined, 'viewer.notExport'],
    ['null', 'null', undefined, 'viewer.notExport'],
    ['too large', '{}', MAX_EXPORT_BYTES + 1, 'viewer.tooLarge'],
  ];
  for (const [name, text, size, key] of cases) {
    assert.equal(readExport(text, size).error, key, name);
    for (const lang of ['en', 'de']) {
      setLanguage(lang);
      const sentence = t(key, { file: 'x.json' });
      assert.ok(sentence.includes('x.json') && !sentence.includes('{') && sentence !== key, `${name} (${lang}): ${sentence}`);
    }
  }
  setLanguage('en');
});

test('a damaged export shows what it can and names what it skipped', () => {
  const results = session();
  results.pingTest.ping.push({ target: '::1', replies: 'lost' });
  results.advancedTest.tr = { not: 'a list' };
  results.networkTest.cert = [null, { url: 'https://127.0.0.1:8443/', result: null }];
  results.networkTest.check = { verdict: 'fine' };
  results.meetingTest = { kept: true };
  results.appSetting = 'broken';
  results.advancedTest.mtr.push({ target: 'x', hops: [{ index: 1, hosts: 'not a list' }] });
  results.connectionCheck.check.push({ target: 'x', steps: 'lost', overall: {} });
  const model = readExport(exportText(results, {}));
  assert.deepEqual(model.runs.map((r) => r.kind), ['ping', 'multiPing', 'mtr', 'http', 'cert', 'check']);
  assert.deepEqual(model.skipped, ['pingTest.ping[2]', 'advancedTest.mtr[2]', 'advancedTest.tr', 'networkTest.cert[1]',
    'connectionCheck.check[2]', 'appSetting']);
  assert.deepEqual(model.other.map(([name]) => name), ['networkTest.check', 'meetingTest']);
  assert.equal(model.version, null);
  assert.equal(readExport('{"pingTest": 5}').skipped[0], 'pingTest');
});

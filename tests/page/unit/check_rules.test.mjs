// "Check my connection": the verdict of each step from the module's results (the recorded
// messages of tests/contract/golden/ where one fits), in English and German; the run of the
// steps against a bridge that answers with those messages; the check's text report.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { unwrap, classify, Key, Code } from '../../../resources/protocol.js';
import { setLanguage } from '../../../resources/text.js';
import { mtrHop } from '../../../resources/views/route.js';
import {
  adaptersRule, httpRule, certRule, multiPingRule, mtrRule, overallRule, checkTargets, namesCover, sentence, Verdict,
} from '../../../resources/check_rules.js';
import { runCheck } from '../../../resources/views/check.js';
import { reportText } from '../../../resources/report_text.js';
import { createResults, addRun, exportText } from '../../../resources/session.js';

beforeEach(() => setLanguage('en'));

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const folder = process.env.KORVO_GOLDEN_DIR || path.join(root, 'tests/contract/golden');
const messagesOf = (name) => JSON.parse(fs.readFileSync(path.join(folder, name + '.json'), 'utf8')).messages.map(unwrap);
const reports = (name) => messagesOf(name).filter((m) => m[Key.msgType] !== 'stop');
const last = (name) => reports(name).at(-1);
const statistics = (m) => ({ ...m[Key.payload], [Key.code]: m[Key.code] });
function hops(payloads) {
  const map = new Map();
  for (const p of payloads) if (p.index != null) map.set(p.index, mtrHop(p, map.get(p.index)));
  return [...map.values()];
}
const hop = (index, ip, lose, extra = {}) => ({ index, ip_list: ip ? [ip] : [], send: 10, lose, avg_rtt: ip ? 12.5 : 0,
  best_rtt: 10, wst_rtt: 20, ...extra });

const JAN10 = Date.parse('2026-01-10T00:00:00Z');
const goldenMissing = fs.existsSync(path.join(folder, 'network_info.json')) ? false : `no recorded messages in ${folder}`;

// [what, () => rule result, verdict, English sentence, German sentence]
const CASES = () => [
  ['adapters: loopback alone', () => adaptersRule(last('network_info')[Key.payload]), Verdict.look,
    'Only the loopback adapter has an address: this computer is not on a network.',
    'Nur der Loopback-Adapter hat eine Adresse: dieser Computer ist in keinem Netz.'],
  ['adapters: none has an address', () => adaptersRule({ adapter_list: [{ name: 'eth0', is_activate: true, ipv4_address: [], ipv6_address: [] }] }),
    Verdict.broken, 'No adapter has an address: this computer is not on a network.',
    'Kein Adapter hat eine Adresse: dieser Computer ist in keinem Netz.'],
  ['adapters: one outward, through a proxy', () => adaptersRule({
    adapter_list: [{ name: 'lo', is_activate: true, ipv4_address: ['127.0.0.1'] }, { name: 'eth0', is_activate: true, ipv4_address: ['198.18.1.2'] }],
    proxy_setting: { mode: 'manual', https_proxy: 'http://198.18.0.1:3128' } }), Verdict.fine,
    'Adapters with an address: eth0; traffic goes through the proxy http://198.18.0.1:3128.',
    'Adapter mit Adresse: eth0; der Verkehr läuft über den Proxy http://198.18.0.1:3128.'],
  ['http: refused, with its phase', () => httpRule(last('webservice_refused')), Verdict.broken,
    'The visit failed during connecting: No connection could be made to the server.',
    'Der Abruf scheiterte bei dem Verbindungsaufbau: Es konnte keine Verbindung zum Server hergestellt werden.'],
  ['http: answered', () => httpRule(last('webservice_200')), Verdict.fine,
    'Answered 200 in 2.50 ms (name lookup 0.10 ms, connect 0.20 ms, TLS 0.00 ms, first byte 1.50 ms).',
    'Antwort 200 in 2,50 ms (Namensauflösung 0,10 ms, Verbindung 0,20 ms, TLS 0,00 ms, erstes Byte 1,50 ms).'],
  ['http: a slow name lookup', () => { const m = last('webservice_200'); return httpRule({ ...m, payload: { ...m.payload, dns_ms: 2300 } }); },
    Verdict.look, 'Name lookup took 2.3 s: the DNS server is slow.', 'Die Namensauflösung dauerte 2,3 s: der DNS-Server ist langsam.'],
  ['http: a slow first byte', () => { const m = last('webservice_200'); return httpRule({ ...m, payload: { ...m.payload, ttfb_ms: 4200 } }); },
    Verdict.look, 'The server took 4.2 s to send its first byte: the server is slow.',
    'Der Server brauchte 4,2 s bis zum ersten Byte: der Server ist langsam.'],
  ['http: 404', () => httpRule(last('webservice_404')), Verdict.look, 'The server answered with status 404.',
    'Der Server antwortete mit Status 404.'],
  ['http: no answer in time', () => httpRule({ code: Code.timeout, payload: {} }), Verdict.broken,
    'The server did not answer in time.', 'Der Server hat nicht rechtzeitig geantwortet.'],
  ['cert: trusted, three weeks left', () => certRule(last('cert_trusted'), 'localhost', JAN10), Verdict.fine,
    'Trusted, issued for this host, valid for 21 more days.', 'Vertrauenswürdig, für diesen Host ausgestellt, noch 21 Tage gültig.'],
  ['cert: trusted, expires soon', () => certRule(last('cert_trusted'), 'localhost', Date.parse('2026-01-25T00:00:00Z')), Verdict.look,
    'The certificate is trusted but expires in 6 days.', 'Das Zertifikat ist vertrauenswürdig, läuft aber in 6 Tagen ab.'],
  ['cert: expired', () => certRule(last('cert_expired'), 'localhost', JAN10), Verdict.broken,
    'The server’s certificate expired 10 days ago.', 'Das Zertifikat des Servers ist vor 10 Tagen abgelaufen.'],
  ['cert: self-signed', () => certRule(last('cert_self_signed'), 'localhost', JAN10), Verdict.broken,
    'The certificate is not trusted: self-signed certificate.', 'Das Zertifikat ist nicht vertrauenswürdig: das Zertifikat ist selbst signiert.'],
  ['cert: names another host', () => certRule(last('cert_trusted'), 'meet.example.com', JAN10), Verdict.broken,
    'The certificate is for localhost, not for meet.example.com.', 'Das Zertifikat gilt für localhost, nicht für meet.example.com.'],
  ['cert: an address the module says does not match', () => {
    const m = last('cert_trusted');
    const info = { ...m.payload.cert_info, Verified: false, 'Verify Error': 'IP address mismatch' };
    return certRule({ ...m, payload: { ...m.payload, cert_info: info } }, '198.18.0.9', JAN10);
  }, Verdict.broken, 'The certificate is for localhost, not for 198.18.0.9.', 'Das Zertifikat gilt für localhost, nicht für 198.18.0.9.'],
  ['cert: the handshake failed', () => certRule({ code: 0, payload: { curl_err_code: 7 } }, 'localhost', JAN10), Verdict.broken,
    'No certificate came back: No connection could be made to the server.',
    'Es kam kein Zertifikat zurück: Es konnte keine Verbindung zum Server hergestellt werden.'],
  ['multi-ping: every ping answered', () => multiPingRule(statistics(last('multi_ping'))), Verdict.fine,
    '4 of 4 pings answered, 0.05 ms on average.', '4 von 4 Pings beantwortet, im Mittel 0,05 ms.'],
  ['multi-ping: some lost', () => multiPingRule({ code: Code.multiPingSomeLost, packetSend: 4, packageReceived: 3, packageLost: 25, average: 20 }),
    Verdict.look, '1 of 4 pings were lost.', '1 von 4 Pings gingen verloren.'],
  ['multi-ping: none answered', () => multiPingRule({ code: Code.multiPingNothing, packetSend: 4, packageReceived: 0, packageLost: 100 }),
    Verdict.broken, 'None of 4 pings was answered.', 'Keiner von 4 Pings wurde beantwortet.'],
  ['multi-ping: slow', () => multiPingRule({ code: 0, packetSend: 4, packageReceived: 4, average: 230 }), Verdict.look,
    'Pings take 230.0 ms on average: too slow for a smooth meeting.', 'Pings brauchen im Mittel 230,0 ms: zu langsam für ein flüssiges Meeting.'],
  ['mtr: a silent router on the way', () => mtrRule(hops(reports('mtr_silent_hop').map((m) => m.payload))), Verdict.fine,
    'The destination, hop 3, answered every probe in 0.05 ms on average; 1 router(s) on the way do not answer probes, which is common.',
    'Das Ziel, Hop 3, beantwortete jede Probe, im Mittel in 0,05 ms; 1 Router auf dem Weg beantworten keine Proben, das ist üblich.'],
  ['mtr: loss from hop 4 on', () => mtrRule(hops([hop(1, '198.18.1.1', 0), hop(2, null, 100), hop(3, '198.18.1.3', 0),
    hop(4, '198.18.2.2', 20), hop(5, '198.18.3.2', 30, { is_dest: true })])), Verdict.broken,
    'Loss starts at hop 4 (198.18.2.2) and continues to the destination (30.0 % there).',
    'Verluste beginnen bei Hop 4 (198.18.2.2) und reichen bis zum Ziel (dort 30,0 %).'],
  ['mtr: a little loss at the destination alone', () => mtrRule(hops([hop(1, '198.18.1.1', 40), hop(2, '198.18.3.2', 2, { is_dest: true })])),
    Verdict.look, 'The destination, hop 2 (198.18.3.2), lost 2.0 % of the probes.',
    'Das Ziel, Hop 2 (198.18.3.2), verlor 2,0 % der Proben.'],
  ['mtr: the destination never answered', () => mtrRule(hops([hop(1, '198.18.1.1', 0), hop(2, null, 100), hop(3, null, 100)])),
    Verdict.broken, 'The route ends at hop 1 (198.18.1.1): the destination did not answer.',
    'Der Weg endet bei Hop 1 (198.18.1.1): das Ziel hat nicht geantwortet.'],
];

test('each step\'s verdict and sentence, in English and German', { skip: goldenMissing }, () => {
  for (const [what, make, verdict, english, german] of CASES()) {
    setLanguage('en');
    const result = make();
    assert.equal(result.verdict, verdict, what);
    assert.equal(sentence(result), english, what);
    setLanguage('de');
    assert.equal(sentence(make()), german, what);
  }
});

test('the overall line is the worst verdict; the addresses are the account\'s http(s) ones, one per host', () => {
  const steps = (...verdicts) => verdicts.map((verdict) => ({ verdict }));
  assert.equal(sentence(overallRule(steps('fine', 'fine'), false)), 'All 2 steps are fine.');
  assert.deepEqual([overallRule(steps('fine', 'look', 'broken', 'broken'), false).verdict, sentence(overallRule(steps('fine', 'look', 'broken', 'broken'), false))],
    ['broken', '2 of 4 steps are broken: the meeting connection does not work as it should.']);
  assert.equal(sentence(overallRule(steps('look', 'fine'), false)), '1 of 2 steps are worth a look; nothing is broken.');
  assert.equal(sentence(overallRule(steps('fine', 'skipped', 'skipped'), true)), 'Stopped after 1 of 3 steps.');
  assert.deepEqual(checkTargets({ file: 'https://file.example.test', krsDomain: 'https://krs.example.test/a', again: 'https://krs.example.test/b',
    empty: '', ftp: 'ftp://x.example.test', junk: 'not a url' }), ['https://file.example.test', 'https://krs.example.test/a']);
  assert.ok(namesCover('a.example.test, *.example.test', 'meet.example.test'));
  assert.ok(!namesCover('*.example.test', 'a.b.example.test'));
  assert.ok(!namesCover('*.example.test', 'example.test'));
});

// A bridge that answers each task with a recorded run; `hold` names task types that run until stopped.
function replayBridge(cases, hold = []) {
  const started = [];
  return {
    started,
    task(type, params, handlers) {
      started.push([type, params.url, params.consist_time]);
      let over = false;
      const end = (reason, m) => { if (!over) { over = true; handlers.end(reason, m); } };
      if (!hold.includes(type)) {
        setImmediate(() => {
          for (const m of messagesOf(cases[type])) {
            const kind = classify(m);
            if (kind === 'stop') end('stop', m);
            else if (kind === 'error') handlers.error(m);
            else handlers.update(m);
          }
        });
      }
      return { get over() { return over; }, stop: () => setImmediate(() => end('stop', { stopType: 'manual' })) };
    },
  };
}
const RECORDED = { networkInfo: 'network_info', webservice: 'webservice_refused', cert: 'cert_trusted', multiPing: 'multi_ping', mtr: 'mtr_silent_hop' };

test('a refused visit does not hide the later steps; the text report lines them up', { skip: goldenMissing }, async () => {
  const bridge = replayBridge(RECORDED);
  const seen = [];
  const run = runCheck({ bridge, targets: ['https://localhost:18443/'], now: () => JAN10, onChange: (steps, i) => seen.push(i) });
  const record = await run.done;
  assert.deepEqual(bridge.started, [['networkInfo', undefined, undefined], ['webservice', 'https://localhost:18443/', undefined],
    ['cert', 'https://localhost:18443/', undefined], ['multiPing', 'localhost', 4], ['mtr', 'localhost', 10]]);
  assert.deepEqual(seen, [0, 1, 2, 3, 4, -1]);
  assert.deepEqual(record.steps.map((s) => [s.step, s.verdict]),
    [['adapters', 'look'], ['http', 'broken'], ['cert', 'fine'], ['ping', 'fine'], ['mtr', 'fine']]);
  assert.equal(record.steps[1].result.failed_phase, 'connect');
  assert.equal(record.steps[4].result.length, 3);
  assert.equal(record.outcome, 'done');
  const results = createResults(null);
  addRun(results, 'connectionCheck', 'check', record);
  const exported = JSON.parse(exportText(results, {}));
  assert.deepEqual(Object.keys(exported), ['advancedTest', 'meetingTest', 'meshTest', 'networkTest', 'pingTest', 'appSetting', 'connectionCheck', 'mediaPath']);
  assert.deepEqual(exported.connectionCheck.check[0].steps.map((s) => s.key), record.steps.map((s) => s.key));
  assert.equal(reportText('check', record), [
    'Connection check: https://localhost:18443/',
    'Time: 1/10/2026, 12:00:00 AM UTC',
    '',
    'Step                     Verdict       Finding',
    'Adapters and proxy       Worth a look  Only the loopback adapter has an address: this computer is not on a network.',
    'HTTP visit · localhost   Broken        The visit failed during connecting: No connection could be made to the server.',
    'Certificate · localhost  Fine          Trusted, issued for this host, valid for 21 more days.',
    'Multi-ping · localhost   Fine          4 of 4 pings answered, 0.05 ms on average.',
    'mtr · localhost          Fine          The destination, hop 3, answered every probe in 0.05 ms on average; 1 router(s) on the way do not answer probes, which is common.',
    '',
    'Overall: 1 of 5 steps are broken: the meeting connection does not work as it should.',
    '',
  ].join('\n'));
  setLanguage('de');
  assert.match(reportText('check', record), /\nHTTP-Abruf · localhost +Gestört +Der Abruf scheiterte bei dem Verbindungsaufbau: Es konnte keine Verbindung/);
});

test('a stop ends the check at the running step: nothing more starts, the steps before keep their verdicts', { skip: goldenMissing }, async () => {
  const bridge = replayBridge(RECORDED, ['webservice']);
  let run = null;
  run = runCheck({ bridge, targets: ['http://127.0.0.1:18080/'], now: () => JAN10,
    onChange: (steps, i) => { if (i === 1) setImmediate(() => run.handle.stop()); } });
  const record = await run.done;
  assert.deepEqual(bridge.started.map(([type]) => type), ['networkInfo', 'webservice']);
  assert.deepEqual(record.steps.map((s) => [s.step, s.verdict, s.key]), [
    ['adapters', 'look', 'check.adapters.loopbackOnly'], ['http', 'skipped', 'check.stoppedHere'],
    ['cert', 'skipped', 'check.notRun'], ['ping', 'skipped', 'check.notRun'], ['mtr', 'skipped', 'check.notRun']]);
  assert.equal(record.outcome, 'stopped');
  assert.equal(sentence(record.overall), 'Stopped after 1 of 5 steps.');
});

test('an http address has no certificate step to run; a start the module refuses is a broken step', { skip: goldenMissing }, async () => {
  const refusing = replayBridge(RECORDED);
  const task = refusing.task;
  refusing.task = (type, params, handlers) => (type === 'multiPing'
    ? (setImmediate(() => handlers.end('fail', { code: 106033, success: false })), { over: true, stop() {} })
    : task(type, params, handlers));
  const record = await runCheck({ bridge: refusing, targets: ['http://127.0.0.1:18080/'], now: () => JAN10 }).done;
  assert.ok(!refusing.started.some(([type]) => type === 'cert'));
  const byStep = Object.fromEntries(record.steps.map((s) => [s.step, s]));
  assert.deepEqual([byStep.cert.verdict, sentence(byStep.cert)],
    ['look', 'The address uses http: nothing is encrypted and there is no certificate to check.']);
  assert.equal(byStep.ping.verdict, 'broken');
  assert.match(sentence(byStep.ping), /^The step could not start: /);
  assert.equal(byStep.mtr.verdict, 'fine');
});

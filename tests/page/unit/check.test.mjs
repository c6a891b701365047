// "Check my connection": the module's check messages (recorded, or hand-written in the agreed
// format until recorded) folded into rows and a headline, in English and German; the run against
// a bridge that replays them, a stop, a refused start; the export and its viewer, also for checks
// saved by earlier pages that judged the steps themselves.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { classify, Key } from '../../../resources/protocol.js';
import { setLanguage } from '../../../resources/text.js';
import { newCheck, applyCheck, checkRows, checkHeadline, checkedCert, verdictText, adviceText, stepLabel } from '../../../resources/check_words.js';
import { runCheck } from '../../../resources/views/check.js';
import { reportText } from '../../../resources/report_text.js';
import { createResults, addRun, exportText } from '../../../resources/session.js';
import { readExport } from '../../../resources/export_file.js';
import { recordedCase } from './recorded.mjs';

beforeEach(() => setLanguage('en'));

const payloads = (name) => recordedCase(name).messages.filter((m) => m[Key.msgType] === 'update').map((m) => m[Key.payload]);
const folded = (name) => ({ ...payloads(name).reduce(applyCheck, newCheck()), outcome: 'done' });
const shown = (record) => checkRows(record).map((r) => [r.label, r.verdict, r.sentence, r.advice]);

test('each step and the headline in words, English and German; a shared cause is advised once', () => {
  const look = folded('check_look');
  assert.deepEqual(shown(look), [
    ['Adapters and proxy', 'fine', '1 adapter with an address (eth0); connected directly, without a proxy.', null],
    ['Name lookup · meet.example.test', 'fine', 'meet.example.test resolves to 198.18.2.2 in 1.2 ms.', null],
    ['HTTP visit · meet.example.test', 'fine', 'Answered 200 in 41 ms (name lookup 1.2 ms, connect 10 ms, TLS 20 ms, first byte 31 ms).', null],
    ['Certificate · meet.example.test', 'fine', 'Trusted, issued for meet.example.test, valid for another 29 days.', null],
    ['Route · meet.example.test', 'fine', 'Routers or the server drop pings; TCP to port 443 reaches the server in 3 hops, 23 ms.', null],
    ['Ping · meet.example.test', 'fine', 'The server does not answer pings (filtered); TCP port 443 answers in 23 ms.', null],
    ['Media path · 198.18.3.2:3478', 'look',
      'Calls work, but only through the relay over TCP (turn-tcp 198.18.3.2:3478): audio and video may lag and break up.',
      'Ask the network’s admin to allow UDP to 198.18.3.2 port 3478.'],
  ]);
  assert.deepEqual(checkHeadline(look), { tone: 'warn',
    text: 'Meetings should work, with 1 thing worth a look. Calls work, but only through the relay over TCP (turn-tcp 198.18.3.2:3478): audio and video may lag and break up.',
    advice: 'Ask the network’s admin to allow UDP to 198.18.3.2 port 3478.' });

  const noName = folded('check_no_name');
  const rows = shown(noName);
  assert.deepEqual(rows.map(([, verdict]) => verdict), ['fine', 'broken', 'skipped', 'skipped', 'skipped', 'skipped', 'fine']);
  assert.equal(rows[2][2], 'Not run: meet.example.test did not resolve.');
  assert.deepEqual(rows.map(([, , , advice]) => advice).filter(Boolean), ['Ask the network’s admin to check its DNS (198.18.0.53).',
    'Fix the name lookup first (see its row); this step runs once meet.example.test resolves.']);
  assert.equal(rows[6][2], 'Media passes over UDP straight to 198.18.3.2:3478: 1.2 s round trip, 1.2 ms jitter, 0.0 % lost.');
  assert.equal(checkHeadline(noName).text,
    'Meetings will not work from here. meet.example.test did not resolve: the name servers 198.18.0.53 did not answer.');

  setLanguage('de');
  assert.deepEqual(shown(look)[4], ['Route · meet.example.test', 'fine',
    'Router oder Server verwerfen Pings; TCP zu Port 443 erreicht den Server nach 3 Hops, in 23 ms.', null]);
  assert.deepEqual(checkHeadline(noName), { tone: 'bad',
    text: 'Meetings werden von hier aus nicht funktionieren. meet.example.test wurde nicht aufgelöst: die Nameserver 198.18.0.53 haben nicht geantwortet.',
    advice: 'Bitten Sie die Netzwerkadministration, ihr DNS zu prüfen (198.18.0.53).' });
});

test('figures: durations, counts with their noun, libcurl codes, a missing or unknown figure', () => {
  const cases = [
    ['en', 'route.ok', { hops: 1, avg_ms: 0.05 }, 'The server answers in 1 hop, under 0.1 ms on average.'],
    ['en', 'ping.ok', { received: 4, sent: 4, avg_ms: 0 }, '4 of 4 pings answered, under 0.1 ms on average.'],
    ['en', 'route.ok', { hops: 12, avg_ms: 2345 }, 'The server answers in 12 hops, 2.3 s on average.'],
    ['de', 'route.ok', { hops: 1, avg_ms: 2345 }, 'Der Server antwortet nach 1 Hop, im Mittel in 2,3 s.'],
    ['en', 'ping.lost', { lost: 1, sent: 4, avg_ms: 23.4 }, '1 of 4 pings lost; the rest answered in 23 ms on average.'],
    ['en', 'cert.expired', { host: 'a.test', days: 1 }, 'The certificate of a.test expired 1 day ago.'],
    ['de', 'cert.expired', { host: 'a.test', days: 3 }, 'Das Zertifikat von a.test ist abgelaufen; das Ablaufdatum liegt 3 Tage zurück.'],
    ['en', 'http.unreachable', { host: 'a.test', port: 443, curl_code: 7 }, 'a.test port 443 cannot be reached: No connection could be made to the server.'],
    ['en', 'http.unreachable', { host: 'a.test', port: 443, curl_code: 9999 }, 'a.test port 443 cannot be reached: libcurl error 9999'],
    ['en', 'http.failed', { host: 'a.test', port: 443, phase: 'tls', curl_code: 35 }, 'The visit to a.test port 443 failed: The TLS handshake failed.'],
    ['de', 'http.failed', { host: 'a.test', port: 443, status: 0 }, 'Der Abruf von a.test Port 443 scheiterte: Es kam keine Antwort zurück.'],
    ['en', 'cert.none', { host: 'a.test', curl_code: 0 }, 'No certificate came back from a.test: No answer came back.'],
    ['en', 'step.failed', { code: 106033 }, /^The step could not run: \S/],
    // A figure the module left out, or one that is no number or text, shows as a dash.
    ['en', 'http.refused', { host: 'a.test', port: { x: 1 } }, 'a.test refused the connection to port —.'],
    ['en', 'no.such_code', {}, 'The module reported a finding this page does not know (no.such_code).'],
    ['en', '__proto__', {}, 'The module reported a finding this page does not know (__proto__).'],
  ];
  for (const [lang, reason, figures, want] of cases) {
    setLanguage(lang);
    const said = verdictText(reason, figures);
    if (want instanceof RegExp) assert.match(said, want, reason); else assert.equal(said, want, reason);
  }
  setLanguage('en');
  assert.equal(adviceText('http.proxy_refused', { proxy: '198.18.1.1:3128', host: 'a.test', port: 443 }),
    'Ask the proxy’s admin to allow a.test on 198.18.1.1:3128: check its allow list for port 443.');
  assert.equal(adviceText('http.ok', {}), null);
  assert.equal(stepLabel('http', 'https://[::1]:8443/x'), 'HTTP visit · [::1]:8443');
});

// A bridge that answers the check with a recorded run; after `holdAfter` updates it waits for a
// stop, or with `failAfter` ends the task itself with a time-out error.
function replayBridge(name, { holdAfter = Infinity, failAfter = Infinity, refuse = null } = {}) {
  const started = [];
  return {
    started,
    task(type, params, handlers) {
      started.push([type, params]);
      let over = false;
      const end = (reason, m) => { if (!over) { over = true; handlers.end(reason, m); } };
      setImmediate(() => {
        if (refuse) { end('fail', { code: refuse, success: false }); return; }
        let updates = 0;
        for (const m of recordedCase(name).messages) {
          const kind = classify(m);
          if (kind === 'stop') end('stop', m);
          else if (kind === 'error') handlers.error(m);
          else if (updates === holdAfter) break;
          else if (updates === failAfter) {
            handlers.error({ msg_type: 'error', code: 106040, payload: {} });
            end('stop', { stopType: 'auto' });
          }
          else { updates += 1; handlers.update(m); }
        }
      });
      return { get over() { return over; }, stop: () => setImmediate(() => end('stop', { stopType: 'manual' })) };
    },
  };
}
const AT = Date.parse('2026-12-13T09:00:00Z');

test('one task runs the check; rows run until their step reports; the record is exported and viewed as shown', async () => {
  const bridge = replayBridge('check_look');
  const seen = [];
  const run = runCheck({ bridge, onChange: (record) => seen.push(checkRows(record).map((r) => r.verdict)), now: () => AT });
  const record = await run.done;
  assert.deepEqual(bridge.started, [['check', {}]]);
  assert.deepEqual(seen[0], Array(7).fill('running'));
  assert.deepEqual(seen[2], ['fine', 'fine', 'running', 'running', 'running', 'running', 'running']);
  assert.equal(record.outcome, 'done');
  assert.equal(record.target, 'https://meet.example.test/');
  assert.equal(record.steps.find((s) => s.step === 'http').result.http_code, 200);
  assert.equal(checkedCert(record.steps).info.Subject, 'CN=meet.example.test');

  const results = createResults(null);
  addRun(results, 'connectionCheck', 'check', record);
  const model = readExport(exportText(results, {}));
  assert.deepEqual(model.skipped, []);
  const saved = model.runs[0].run;
  assert.deepEqual(checkRows(saved), checkRows(record));
  assert.deepEqual(checkHeadline(saved), checkHeadline(record));
  const text = reportText('check', saved).split('\n');
  assert.equal(text[0], 'Connection check: https://meet.example.test/');
  assert.match(text[10], /^Media path · 198\.18\.3\.2:3478 +Worth a look +Calls work, .* Ask the network’s admin to allow UDP to 198\.18\.3\.2 port 3478\.$/);
  assert.equal(text.at(-3), 'Overall:    Meetings should work, with 1 thing worth a look. Calls work, but only through the relay over TCP (turn-tcp 198.18.3.2:3478): audio and video may lag and break up.');
  assert.equal(text.at(-2), 'What to do: Ask the network’s admin to allow UDP to 198.18.3.2 port 3478.');
});

test('a stop or an end without report leaves the unfinished steps marked; a typed address is sent; a refused start keeps its code', async () => {
  const bridge = replayBridge('check_look', { holdAfter: 4 });
  const run = runCheck({ bridge, urls: ['https://meet.example.test/'], now: () => AT, onChange: (record) => {
    if (record.steps.length === 3 && record.outcome === 'running') run.handle.stop();
  } });
  const record = await run.done;
  assert.deepEqual(bridge.started, [['check', { urls: ['https://meet.example.test/'] }]]);
  assert.equal(record.outcome, 'stopped');
  assert.deepEqual(checkRows(record).map((r) => [r.verdict, r.sentence.slice(0, 14)]), [['fine', '1 adapter with'], ['fine', 'meet.example.t'],
    ['fine', 'Answered 200 i'], ...Array(4).fill(['', 'Stopped before'])]);
  assert.deepEqual(checkHeadline(record), { tone: 'warn', text: 'Stopped: 3 of 7 steps had ended.', advice: null });

  const refused = await runCheck({ bridge: replayBridge('check_look', { refuse: 106032 }), now: () => AT }).done;
  assert.deepEqual([refused.outcome, refused.code], ['failed', 106032]);

  // The module ending the check without its report is no stop of the reader's.
  const cut = await runCheck({ bridge: replayBridge('check_look', { failAfter: 2 }), now: () => AT }).done;
  assert.equal(cut.outcome, 'incomplete');
  assert.deepEqual(checkHeadline(cut), { tone: 'bad', text: 'The check ended before its report: 1 of 7 steps had ended. The test timed out.', advice: null });
  assert.equal(checkRows(cut)[1].sentence, 'The check ended before this step.');
});

// A check as earlier pages saved it: they judged each step and kept a text key with figures.
const LEGACY = {
  target: 'https://127.0.0.1:8443/', outcome: 'done', endedAt: '2026-06-01T00:00:00.000Z',
  steps: [
    { step: 'adapters', target: '', verdict: 'fine', key: 'check.adapters.direct', figures: { n: 1, names: 'eth0' }, result: null },
    { step: 'http', target: 'https://127.0.0.1:8443/', verdict: 'broken', key: 'check.http.failedIn', figures: { phase: 'connect', curl: [7, 'Failed to connect'] }, result: null },
    { step: 'mtr', target: 'https://127.0.0.1:8443/', verdict: 'fine', key: 'check.mtr.ok', figures: { hops: 1, avgMs: 0.05 }, result: [] },
  ],
  overall: { verdict: 'broken', key: 'check.overall.broken', figures: { n: 1, total: 3 } },
};

test('a check saved by an earlier page still opens and reads as it did, in both languages', () => {
  const results = createResults(null);
  addRun(results, 'connectionCheck', 'check', LEGACY);
  addRun(results, 'connectionCheck', 'check', { ...LEGACY, steps: [{ step: 'http' }] });
  const model = readExport(exportText(results, {}));
  assert.deepEqual(model.skipped, ['connectionCheck.check[2]']);
  const record = model.runs[0].run;
  assert.deepEqual(shown(record), [
    ['Adapters and proxy', 'fine', 'Adapters with an address: eth0; connected directly, without a proxy.', null],
    ['HTTP visit · 127.0.0.1', 'broken', 'The visit failed during connecting: No connection could be made to the server.', null],
    ['mtr · 127.0.0.1', 'fine', 'The destination, hop 1, answered every probe in 0.05 ms on average.', null],
  ]);
  assert.deepEqual(checkHeadline(record), { tone: 'bad', text: '1 of 3 steps are broken: the meeting connection does not work as it should.', advice: null });
  setLanguage('de');
  assert.match(checkRows(record)[1].sentence, /^Der Abruf scheiterte bei dem Verbindungsaufbau: Es konnte keine Verbindung/);
  assert.match(reportText('check', record), /\nGesamt: 1 von 3 Schritten sind gestört/);
});

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const recorded = fs.existsSync(path.join(process.env.KORVO_GOLDEN_DIR || path.join(root, 'tests/contract/golden'), 'check.json'));

test('the module\'s recorded check reads in words in both languages, nothing left as a code', { skip: !recorded && 'no recorded check yet' }, () => {
  const record = folded('check');
  assert.ok(record.report, 'the recording ends with a report');
  for (const lang of ['en', 'de']) {
    setLanguage(lang);
    const rows = checkRows(record);
    assert.equal(rows.length, record.plan.length);
    for (const r of [...rows.flatMap((row) => [row.label, row.sentence, row.advice]), checkHeadline(record).text]) {
      assert.doesNotMatch(String(r ?? ''), /[{}]|\bverdict\.|does not know|nicht kennt|—/, `${lang}: ${r}`);
    }
  }
});

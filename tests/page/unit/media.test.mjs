// Call quality: what the view makes of the media task's messages, the request it sends, the
// text report and the export member of its own.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setLanguage, failureText } from '../../../resources/text.js';
import {
  mediaState, mediaUpdate, mediaVerdict, mediaFacts, mediaStats, attemptRows, mediaRequest,
} from '../../../resources/views/media.js';
import { reportText } from '../../../resources/report_text.js';
import { createResults, addRun, exportText } from '../../../resources/session.js';
import { readExport } from '../../../resources/export_file.js';
import { includedLines } from '../../../resources/views/export.js';
import { recordedCase, updatePayloads } from './recorded.mjs';

beforeEach(() => setLanguage('en'));

const AT = '2026-03-01T10:00:00.000Z';
function run(name) {
  let state = mediaState();
  for (const p of updatePayloads(recordedCase(name), 'media')) state = mediaUpdate(state, p);
  return state;
}
const factsOf = (state) => Object.fromEntries(mediaFacts(state).map(([label, value]) => [label, value]));
const statsOf = (state) => Object.fromEntries(mediaStats(state).map(([label, value]) => [label, value]));

test('recorded runs: the verdict, the path and each transport tried, in words', () => {
  const cases = [
    ['media_udp', 'ok', 'Calls should sound good.', null, {
      Transport: 'UDP, straight to the server', 'Public address': '127.0.0.1:40123', Estimate: 'R 87.2 · MOS 4.26',
    }, [['Answered', '']]],
    ['media_relay_tcp', 'warn', 'Calls will work but fall back to TCP through the relay: expect more delay.',
      'Calls should work, with the odd gap or delay.', {
        Transport: 'Relay (TURN) over TCP', 'Public address': '198.18.1.2:51000', 'Relayed address': '198.18.3.2:49160',
      }, [['No answer', 'The server did not answer on this transport.'],
        ['No answer', 'The port is blocked on the way: nothing got through.'], ['Answered', '']]],
    // Recorded by the contract test: a STUN responder on loopback, then an address where nothing listens.
    ['media', 'ok', 'Calls should sound good.', null, {
      Transport: 'UDP, straight to the server', 'Public address': '127.0.0.1:49899',
    }, [['Answered', '']]],
    ['media_no_path', 'bad', 'Calls cannot carry audio or video from here: UDP and every relay failed.', null, {
      Transport: 'None', 'Public address': '',
    }, Array(3).fill(['Unreachable', 'The port is blocked on the way: nothing got through (Connection refused).'])],
    ['media_no_path_mixed', 'bad', 'Calls cannot carry audio or video from here: UDP and every relay failed.', null, {
      Transport: 'None', 'Public address': '',
    }, [['No answer', 'The server did not answer on this transport.'],
      ['Refused', 'The server refused the user name or credential (401 Unauthorized).'],
      ['Refused', 'The server refused the user name or credential (401 Unauthorized).'],
      ['TLS failure', 'The server’s certificate is not trusted (certificate verify failed: self-signed certificate).']]],
  ];
  for (const [name, tone, headline, note, facts, attempts] of cases) {
    const state = run(name);
    assert.deepEqual(mediaVerdict(state), { tone, headline, note }, name);
    for (const [label, value] of Object.entries(facts)) assert.equal(factsOf(state)[label], value, `${name}: ${label}`);
    assert.deepEqual(attemptRows(state.attempts).map((r) => [r.outcome, r.reason]), attempts, name);
  }
  assert.deepEqual(mediaStats(run('media_no_path_mixed')), [], 'a run that found no path shows no figures, not zeros');
});

test('live updates: samples plotted in sequence order with losses as gaps; the figures are the latest', () => {
  const updates = updatePayloads(recordedCase('media_udp'), 'media');
  let state = mediaState();
  state = mediaUpdate(mediaUpdate(state, updates[0]), updates[1]);
  assert.equal(mediaVerdict(state), null, 'no verdict while measuring');
  assert.equal(statsOf(state).Loss, '20.0 %');
  state = mediaUpdate(state, updates[2]);
  assert.deepEqual(state.samples.map((s) => s.rtt), [25.1, 24.8, null, 26.3, 25.0, 24.9, 27.4, 25.6]);
  assert.deepEqual([statsOf(state).Loss, statsOf(state).Jitter, statsOf(state).Late, statsOf(state).Reordered],
    ['12.5 %', '1.20 ms', '1', '1']);
  assert.equal(mediaUpdate(state, { phase: 'unknown' }), state, 'a phase the page does not know changes nothing');
});

test('the verdict: the band in words, a relay over TCP or TLS said first, no transport is no path', () => {
  const cases = [
    ['good', 'udp', 'ok', 'Calls should sound good.', null],
    ['good', 'turn-udp', 'ok', 'Calls should sound good.', null],
    ['fair', 'udp', 'warn', 'Calls should work, with the odd gap or delay.', null],
    ['poor', 'udp', 'warn', 'Calls will be hard to follow: expect gaps and delay.', null],
    ['bad', 'udp', 'bad', 'Calls will break up: this path is too slow or loses too much.', null],
    ['good', 'turn-tls', 'warn', 'Calls will work but fall back to TCP through the relay: expect more delay.', 'Calls should sound good.'],
    ['bad', 'turn-tcp', 'bad', 'Calls will work but fall back to TCP through the relay: expect more delay.',
      'Calls will break up: this path is too slow or loses too much.'],
  ];
  for (const [band, transport, tone, headline, note] of cases) {
    const state = { ...mediaState(), final: true, transport, quality: { r: 80, mos: 4, band } };
    assert.deepEqual(mediaVerdict(state), { tone, headline, note }, `${band} over ${transport}`);
  }
  assert.equal(mediaVerdict({ ...mediaState(), final: true, transport: '', quality: null }).tone, 'bad');
  setLanguage('de');
  assert.equal(mediaVerdict(run('media_relay_tcp')).headline,
    'Anrufe werden gehen, weichen aber über das Relay auf TCP aus: mehr Verzögerung ist zu erwarten.');
});

test('the request: the account\'s servers when nothing is typed, else host[:port]; bad input stays on the page', () => {
  const cases = [
    ['', '', { duration: 5 }],
    ['  ', '12', { duration: 12 }],
    ['turn.example.test', '5', { duration: 5, servers: ['turn.example.test'] }],
    ['198.18.3.2:3478', '90', { duration: 60, servers: ['198.18.3.2:3478'] }],
    ['[::1]:3478', '0', { duration: 5, servers: ['[::1]:3478'] }],
    ['::1', '1', { duration: 1, servers: ['[::1]'] }],
  ];
  for (const [server, duration, params] of cases) assert.deepEqual(mediaRequest(server, duration).params, params, server);
  for (const bad of ['bad host', 'h.test:0', 'h.test:70000', 'h.test:x', 'stun:h.test:3478']) {
    assert.ok(mediaRequest(bad, '5').error, bad);
  }
  assert.equal(failureText(recordedCase('media_no_server').messages[0]),
    'No media server is configured: add mediaServers to the account or type a server.');
});

test('the text report and the export: the run as the view shows it, in its own member, read back by the viewer', () => {
  const record = { target: '198.18.3.2:443', ...run('media_relay_tcp'), outcome: 'stop', code: 0, errors: [], endedAt: AT };
  const text = reportText('media', record);
  assert.equal(text.split('\n').slice(0, 5).join('\n'), [
    'Call quality: 198.18.3.2:443', 'Time: 3/1/2026, 10:00:00 AM UTC', '',
    'Calls will work but fall back to TCP through the relay: expect more delay.',
    'Calls should work, with the odd gap or delay.'].join('\n'));
  for (const line of ['Relayed address: 198.18.3.2:49160', 'Estimate:        R 75.1 · MOS 3.86',
    'Relay (TURN) over UDP        198.18.3.2:3478  No answer  The port is blocked on the way: nothing got through.',
    'R and MOS are an estimate of a voice call on this path']) {
    assert.ok(text.includes(line), line);
  }
  const results = createResults(null);
  addRun(results, 'pingTest', 'ping', { target: '127.0.0.1', replies: [] });
  addRun(results, 'mediaPath', 'media', record);
  addRun(results, 'mediaPath', 'media', { target: 'x', attempts: 'broken', samples: [] });
  const saved = JSON.parse(exportText(results, {}));
  assert.deepEqual(Object.keys(saved), ['advancedTest', 'meetingTest', 'meshTest', 'networkTest', 'pingTest', 'appSetting',
    'connectionCheck', 'mediaPath']);
  assert.equal(includedLines(results).filter((line) => line.startsWith('Call quality: ')).length, 1, 'the export tab lists them');
  const model = readExport(JSON.stringify(saved));
  const media = model.runs.filter((r) => r.kind === 'media');
  assert.equal(media.length, 1);
  assert.deepEqual(media[0].run, JSON.parse(JSON.stringify(record)));
  assert.deepEqual(model.skipped, ['mediaPath.media[2]']);
  assert.equal(reportText('media', media[0].run), text, 'the viewer\'s copy says what the live view said');
});

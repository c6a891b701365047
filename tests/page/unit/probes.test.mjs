// Probes past filters: the protocol and port a run is sent with, hop names beside addresses,
// the destination port's state, and the route's text as mtr --report prints it.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setLanguage } from '../../../resources/text.js';
import { Sniff } from '../../../resources/protocol.js';
import { probeParams } from '../../../resources/views/probe_options.js';
import { mtrHop, trHop, hopCells } from '../../../resources/views/route.js';
import { pingReply, replyStatus, multiPingReport } from '../../../resources/views/ping.js';
import { reportText } from '../../../resources/report_text.js';
import { recordedCase, updatePayloads } from './recorded.mjs';

beforeEach(() => setLanguage('en'));

test('the request carries the protocol, the port (the protocol\'s default when empty) and, for routes, names', () => {
  const cases = [
    [{ protocol: 'icmp' }, { protocol: 'icmp' }],
    [{ protocol: 'icmp', port: '443', names: true }, { protocol: 'icmp', names: true }],
    [{ protocol: 'tcp', port: '' }, { protocol: 'tcp', port: 443 }],
    [{ protocol: 'udp', port: ' ' }, { protocol: 'udp', port: 33434 }],
    [{ protocol: 'tcp', port: '8443', names: false }, { protocol: 'tcp', port: 8443, names: false }],
    [{ protocol: 'udp', port: '65535' }, { protocol: 'udp', port: 65535 }],
  ];
  for (const [chosen, params] of cases) assert.deepEqual(probeParams(chosen).params, params, JSON.stringify(chosen));
  for (const port of ['0', '65536', '70000', 'x', '44.3', '-1']) {
    assert.equal(probeParams({ protocol: 'tcp', port }).error, 'The port must be a number from 1 to 65535.', port);
  }
  assert.ok(probeParams({ protocol: 'sctp' }).error);
});

// The hops of a recorded route as the view folds them.
function hopsOf(name, kind) {
  const hops = new Map();
  for (const p of updatePayloads(recordedCase(name), kind)) {
    if (p[Sniff.index] == null) continue;
    hops.set(p[Sniff.index], kind === 'mtr' ? mtrHop(p, hops.get(p[Sniff.index])) : trHop(p));
  }
  return [...hops.values()];
}

test('routes: a hop\'s name shows beside its address and stays once known; the destination says its port', () => {
  const mtr = hopsOf('mtr_tcp_names', 'mtr').map((hop) => hopCells(hop, 'mtr'));
  assert.deepEqual(mtr.map((row) => [row.cells[1], row.name]),
    [['198.18.1.1', 'r1.chain.test'], ['198.18.2.2', 'r2.chain.test'], ['198.18.3.2', 'srv.chain.test']]);
  assert.deepEqual(mtr.map((row) => row.portState), ['', '', 'port 443 open']);
  const tr = hopsOf('traceroute_tcp_closed', 'tr').map((hop) => hopCells(hop, 'tr'));
  assert.deepEqual(tr.map((row) => [row.cells[1], row.name, row.portState]),
    [['198.18.1.1', '', ''], ['198.18.2.2', '', ''], ['198.18.3.2', '', 'port 443 closed']]);
  setLanguage('de');
  assert.equal(hopCells(hopsOf('traceroute_tcp_closed', 'tr')[2], 'tr').portState, 'Port 443 geschlossen');
});

test('the route as text: mtr --report lines with names as mtr prints them, the address where there is none', () => {
  const text = reportText('tr', { target: '198.18.3.2', protocol: 'tcp', port: 443, local: '198.18.1.2',
    endedAt: '2026-03-01T10:00:00.000Z', hops: hopsOf('traceroute_tcp_closed', 'tr') });
  assert.match(text, /^Traceroute: 198\.18\.3\.2 · TCP port 443\n/);
  assert.match(text, /\n {2}3\.\|-- 198\.18\.3\.2 {17}0\.0% {5}1 {3}30\.0 {2}30\.0 {2}30\.0 {2}30\.0 {3}0\.0\n/);
  assert.match(text, /\nDestination: port 443 closed\n$/);
  const named = reportText('mtr', { target: '198.18.3.2', hops: hopsOf('mtr_tcp_names', 'mtr') });
  assert.deepEqual(named.split('\n').filter((line) => line.includes('.|-- ')).map((line) => line.split(/\s+/)[2]),
    ['r1.chain.test', 'r2.chain.test', 'srv.chain.test']);
});

test('ping over tcp: each reply says the port\'s state; multi-ping says how it probed', () => {
  const replies = updatePayloads(recordedCase('ping_tcp'), 'ping').filter((p) => Sniff.ttl in p).map((p, i) => pingReply(p, i + 1));
  assert.deepEqual(replies.map((r) => replyStatus(r)), [{ tone: 'ok', text: 'port 443 open' }, { tone: 'ok', text: 'port 443 open' }]);
  assert.deepEqual(replyStatus(pingReply({ ip: '127.0.0.1', status: 0, rtt: 0.1, port: 9, port_state: 'closed' }, 1)),
    { tone: 'warn', text: 'port 9 closed' });
  assert.deepEqual(replyStatus(pingReply({ status: 1, des: 'timeout', protocol: 'tcp', port: 443 }, 1)), { tone: 'bad', text: 'timeout' });
  const text = reportText('ping', { target: '127.0.0.1', protocol: 'tcp', port: 443, endedAt: '2026-03-01T10:00:00.000Z', replies });
  assert.match(text, /^Ping: 127\.0\.0\.1 · TCP port 443\n/);
  assert.match(text, /\n1 {2}127\.0\.0\.1 {3}64 {2}0\.08 ms {2}port 443 open\n/);
  const [summary] = updatePayloads(recordedCase('multi_ping_udp'), 'multiPing');
  assert.deepEqual(multiPingReport({ payload: summary }).stats.at(-1), ['Protocol', 'UDP port 33434']);
});

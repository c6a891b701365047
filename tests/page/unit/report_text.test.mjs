// The text reports a person pastes into a ticket: golden text, in English and German.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setLanguage } from '../../../resources/text.js';
import { reportText, reportFileName, mtrReportLines } from '../../../resources/report_text.js';
import { mtrHop, trHop } from '../../../resources/views/route.js';
import { pingReply } from '../../../resources/views/ping.js';

beforeEach(() => setLanguage('en'));

const AT = '2026-03-01T10:00:00.000Z';

// A tcp route: a named router, an unnamed one with a second address, a silent hop and the
// named destination with its port open and one spike; reported out of order.
const tcp = { protocol: 'tcp', port: 443 };
const mtrRun = {
  target: '198.18.3.2', ...tcp, names: true, local: '198.18.1.2', startedAt: '2026-03-01T09:59:50.250Z', endedAt: AT,
  hops: [
    mtrHop({ index: 4, ip_list: ['198.18.3.2'], name: 'srv.chain.test', send: 10, lose: 10, avg_rtt: 1.5, best_rtt: 1.1,
      wst_rtt: 3061.2, j_last: 0.3, j_wst: 10.1, std_dev: 3.4, is_dest: true, port_state: 'open', ...tcp }),
    mtrHop({ index: 1, ip_list: ['198.18.1.1'], name: 'r1.chain.test', send: 10, lose: 0, avg_rtt: 0.12, best_rtt: 0.08,
      wst_rtt: 0.3, std_dev: 0.05, ...tcp }),
    mtrHop({ index: 2, ip_list: ['198.18.2.2', '198.18.2.3'], name: '', send: 10, lose: 0, avg_rtt: 0.2, best_rtt: 0.1,
      wst_rtt: 0.4, std_dev: 0.1, ...tcp }),
    mtrHop({ index: 3, ip_list: [], send: 10, lose: 100, ...tcp }),
  ],
};
// mtr's own layout, whatever the reader's language: names where a hop has one, figures cut as mtr cuts them.
const MTR_BLOCK = `Start: 2026-03-01T09:59:50+0000
HOST: 198.18.1.2                  Loss%   Snt   Last   Avg  Best  Wrst StDev
  1.|-- r1.chain.test              0.0%    10    0.1   0.1   0.1   0.3   0.1
  2.|-- 198.18.2.2                 0.0%    10    0.2   0.2   0.1   0.4   0.1
    |  \`|-- 198.18.2.3
  3.|-- ???                       100.0    10    0.0   0.0   0.0   0.0   0.0
  4.|-- srv.chain.test            10.0%    10    1.5   1.5   1.1 3061.   3.4`;

const httpOk = {
  url: 'https://127.0.0.1:8443/', endedAt: AT, code: 0,
  result: { curl_err_code: 0, http_code: 200, dns_ms: 0.5, connect_ms: 0.25, tls_ms: 4.75, ttfb_ms: 1.5, transfer_ms: 112.1,
    total_ms: 119.1, remote_ip: '127.0.0.1', remote_port: 8443, http_version: 'HTTP/1.1', download_bytes: 2048,
    redirect_count: 0, effective_url: 'https://127.0.0.1:8443/', proxy: '' },
};
const httpRefused = {
  url: 'http://127.0.0.1:9/', endedAt: AT, code: 0,
  result: { curl_err_code: 7, curl_err_msg: 'Failed to connect to 127.0.0.1 port 9: Connection refused',
    failed_phase: 'connect', remote_ip: '127.0.0.1', remote_port: 9, connect_ms: 0.2, total_ms: 0.3 },
};
const certExpired = {
  url: 'https://127.0.0.1:8443/', endedAt: AT, code: 0,
  result: {
    curl_err_code: 0, cert_pem: '-----BEGIN CERTIFICATE-----\n',
    cert_info: { Subject: 'CN=127.0.0.1,O=Korvo Test', Issuer: 'CN=Korvo Test CA,O=Korvo Test', 'Serial Number': '1A2B3C',
      'Not Before': '2025-01-01T00:00:00Z', 'Not After': '2026-02-01T00:00:00Z', 'Signature Algorithm': 'sha256WithRSAEncryption',
      'Public Key': 'RSA 2048', DNS_Names: 'localhost', Request_Host: '127.0.0.1', FingerPrint: 'AA:BB', CA_FingerPrint: 'CC:DD',
      Verified: false, 'Verify Error': 'certificate has expired', 'Chain Length': 2 },
  },
};
const pingRun = {
  target: '127.0.0.1', endedAt: AT,
  replies: [{ ip: '127.0.0.1', ttl: 64, rtt: 0.045 }, { status: 1, des: 'Request timed out' }, { ip: '127.0.0.1', ttl: 64, rtt: 12.5 }]
    .map((p, i) => pingReply(p, i + 1)),
};

const GOLDEN = [
  ['mtr over tcp: mtr --report with names, then the port', 'en', 'mtr', mtrRun, `mtr: 198.18.3.2 · TCP port 443
Time: 3/1/2026, 10:00:00 AM UTC

${MTR_BLOCK}

Destination: port 443 open
`],
  ['mtr in German: the words translated, mtr\'s block as mtr prints it', 'de', 'mtr', mtrRun, `mtr: 198.18.3.2 · TCP Port 443
Zeit: 1.3.2026, 10:00:00 UTC

${MTR_BLOCK}

Ziel: Port 443 offen
`],
  ['traceroute: a router answering "time exceeded" has its RTT', 'en', 'tr', {
    target: '198.18.3.2', local: '198.18.1.2', endedAt: AT,
    hops: [trHop({ index: 1, ip: '198.18.1.1', status: 3, rtt: 0.5 }), trHop({ index: 2, ip: '', status: 1 }),
      trHop({ index: 3, ip: '198.18.3.2', status: 0, rtt: 1.75, is_dest: true })],
  }, `Traceroute: 198.18.3.2
Time: 3/1/2026, 10:00:00 AM UTC

HOST: 198.18.1.2                  Loss%   Snt   Last   Avg  Best  Wrst StDev
  1.|-- 198.18.1.1                 0.0%     1    0.5   0.5   0.5   0.5   0.0
  2.|-- ???                       100.0     1    0.0   0.0   0.0   0.0   0.0
  3.|-- 198.18.3.2                 0.0%     1    1.8   1.8   1.8   1.8   0.0
`],
  ['ping with a lost reply: its note, and statistics over the answered', 'en', 'ping', pingRun, `Ping: 127.0.0.1
Time: 3/1/2026, 10:00:00 AM UTC

#  From       TTL     Time  Status
1  127.0.0.1   64  0.05 ms  OK
2  —            —        —  Request timed out
3  127.0.0.1   64  12.5 ms  OK

Sent:     3
Received: 2
Loss:     33 %
Best:     0.05 ms
Average:  6.27 ms
Worst:    12.5 ms
`],
  ['multi-ping with every ping lost has no times, not zeros', 'en', 'multiPing', {
    target: '198.18.9.9', endedAt: AT,
    statistics: { code: 106041, packetSend: 4, packageReceived: 0, packageLost: 100, minimum: 0, average: 0, maximum: 0 },
  }, `Multi-ping: 198.18.9.9
Time: 3/1/2026, 10:00:00 AM UTC

Multi-ping failed: no ping was answered.

Sent:     4
Received: 0
Loss:     100 %
Best:     —
Average:  —
Worst:    —
`],
  ['HTTP visit: the connection, then each phase and the total in one column', 'en', 'http', httpOk, `HTTP visit: https://127.0.0.1:8443/
Time: 3/1/2026, 10:00:00 AM UTC

The server answered.

HTTP status:    200
Server address: 127.0.0.1 · port 8443
HTTP version:   HTTP/1.1
Downloaded:     2.0 KiB
Redirects:      0
Final address:  https://127.0.0.1:8443/
Proxy used:     none (direct)

DNS:         0.50 ms
Connect:     0.25 ms
TLS:         4.75 ms
First byte:  1.50 ms
Transfer:   112.1 ms
Total:      119.1 ms
`],
  ['a refused visit in German: the phase, the reason and libcurl\'s own text', 'de', 'http', httpRefused, `HTTP-Abruf: http://127.0.0.1:9/
Zeit: 1.3.2026, 10:00:00 UTC

Der Abruf scheiterte bei dem Verbindungsaufbau: Es konnte keine Verbindung zum Server hergestellt werden.

Serveradresse:      127.0.0.1 · Port 9
Endgültige Adresse: —
Verwendeter Proxy:  —
Gescheitert bei:    dem Verbindungsaufbau
Fehlerdetail:       Failed to connect to 127.0.0.1 port 9: Connection refused

Gesamt: 0,30 ms
`],
  ['an expired certificate, expired as of the check', 'en', 'cert', certExpired, `Certificate check: https://127.0.0.1:8443/
Time: 3/1/2026, 10:00:00 AM UTC

The certificate is not trusted: certificate has expired

Subject:               CN=127.0.0.1,O=Korvo Test
Subject organisation:  Korvo Test
Issuer:                CN=Korvo Test CA,O=Korvo Test
Issuer organisation:   Korvo Test
Valid from:            1/1/2025, 12:00:00 AM UTC
Valid until:           2/1/2026, 12:00:00 AM UTC · expired
Serial number:         1A2B3C
DNS names:             localhost
Requested host:        127.0.0.1
Verification:          certificate has expired
Signature algorithm:   sha256WithRSAEncryption
Public key:            RSA 2048
Certificates in chain: 2
Fingerprint:           AA:BB
CA fingerprint:        CC:DD
`],
  ['a check that ended without a result says so', 'en', 'cert', { url: 'https://198.18.9.9/', endedAt: AT, code: 106040, result: null },
    `Certificate check: https://198.18.9.9/
Time: 3/1/2026, 10:00:00 AM UTC

No result.
`],
];

test('text reports: golden text per kind of result', () => {
  for (const [name, lang, kind, run, expected] of GOLDEN) {
    setLanguage(lang);
    assert.equal(reportText(kind, run), expected, name);
  }
});

test('a hop line is character for character what mtr --report prints for the same figures', () => {
  // Printed by mtr --report -c 2 -n 127.0.0.1 on this machine.
  const mtr = ['HOST: vm                          Loss%   Snt   Last   Avg  Best  Wrst StDev',
    '  1.|-- 127.0.0.1                  0.0%     2    0.1   0.1   0.1   0.1   0.0'].join('\n');
  const hop = { index: 1, hosts: ['127.0.0.1'], name: '', loss: 0, sent: 2, last: 0.1, avg: 0.1, best: 0.1, worst: 0.1, stdev: 0 };
  assert.equal(mtrReportLines([hop], 'vm'), mtr);
  const long = { ...hop, name: 'a-very-long-router-name.chain.example.test' };
  const [head, line] = mtrReportLines([long], 'vm').split('\n');
  assert.equal(line.indexOf('0.0%') - head.indexOf('Loss%'), 1, 'a long name widens the column instead of being cut');
  assert.ok(line.includes(long.name));
});

test('a run\'s JSON file name keeps kind, target and time, and nothing a file system minds', () => {
  assert.equal(reportFileName('http', 'https://a.example:8443/x?y=1', AT), 'korvo-http-a.example_8443_x_y_1-20260301T100000Z.json');
  assert.equal(reportFileName('ping', '../../etc/passwd', AT), 'korvo-ping-.._.._etc_passwd-20260301T100000Z.json');
  assert.ok(reportFileName('mtr', 'x'.repeat(300), AT).length <= 125);
});

// What each view says about the module's messages, fed hand-made messages in the shapes the
// module sends.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setLanguage } from '../../../resources/text.js';
import { certReport, viewerFields } from '../../../resources/views/cert.js';
import { trHop, mtrHop, hopCells, hopColumns, SILENT_HOST } from '../../../resources/views/route.js';
import { pingReply, pingStats, multiPingReport, replyColumns } from '../../../resources/views/ping.js';
import { httpReport } from '../../../resources/views/http.js';
import { fileParams, fileContent, fileList } from '../../../resources/views/telemetry.js';
import { checkTarget, checkUrl, reportErrorText, durationOf } from '../../../resources/views/common.js';
import { policySourceText, policyLevelText, listedPolicies, updateLine } from '../../../resources/views/policies.js';
import { sessionRuns, pageSettingRows } from '../../../resources/views/export.js';
import { checkedCert } from '../../../resources/views/check.js';
import { recordView } from '../../../resources/views/records.js';
import { performanceFacts } from '../../../resources/views/webview.js';
import { lifecycleValue, lifecycleDisplay } from '../../../resources/views/lifecycle.js';
import { adapterRows, proxyText } from '../../../resources/views/adapters.js';

beforeEach(() => setLanguage('en'));

const facts = (report) => Object.fromEntries([...report.facts, ...(report.keyFacts || [])].map(([label, value]) => [label, value]));

function certMessage(info) {
  return {
    taskType: 'cert', msg_type: 'update',
    payload: {
      curl_err_code: 0, curl_err_msg: '', cert_pem: '-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n',
      cert_info: {
        Subject: 'CN=127.0.0.1,O=Korvo Test', Issuer: 'CN=Korvo Test CA,O=Korvo Test', 'Serial Number': '1A2B3C',
        'Not Before': '2026-01-01T00:00:00Z', 'Not After': '2027-01-01T00:00:00Z', 'Signature Algorithm': 'sha256WithRSAEncryption',
        'Public Key': 'RSA 2048', DNS_Names: 'localhost', Request_Host: '127.0.0.1', FingerPrint: 'AA:BB', CA_FingerPrint: 'CC:DD',
        Verified: true, 'Verify Error': '', 'Chain Length': 2, ...info,
      },
    },
  };
}

test('certificates: trusted only when verified, with the verify text otherwise; serial and dates shown', () => {
  const now = Date.parse('2026-06-01T00:00:00Z');
  const cases = [
    ['trusted', {}, 'ok', 'The certificate is trusted.'],
    ['self-signed', { Verified: false, 'Verify Error': 'self-signed certificate', Issuer: 'CN=127.0.0.1' },
      'bad', 'The certificate is not trusted: self-signed certificate'],
    ['expired', { Verified: false, 'Verify Error': 'certificate has expired', 'Not After': '2026-02-01T00:00:00Z' },
      'bad', 'The certificate is not trusted: certificate has expired'],
    ['no verdict at all', { Verified: undefined, 'Verify Error': undefined }, 'bad', 'The certificate is not trusted: not verified'],
  ];
  for (const [name, info, tone, headline] of cases) {
    const report = certReport(certMessage(info), now);
    assert.equal(report.tone, tone, name);
    assert.equal(report.headline, headline, name);
    const shown = facts(report);
    assert.equal(shown['Serial number'], '1A2B3C', name);
    assert.match(shown['Valid from'], /2026/, name);
    assert.match(shown['Valid until'], name === 'expired' ? /2026.*expired/ : /2027/, name);
  }
});

test('certificates: a failed handshake says why; the viewer gets every field it requires', () => {
  const failed = certReport({ msg_type: 'error', payload: { curl_err_code: 7, curl_err_msg: 'Failed to connect' } });
  assert.equal(failed.tone, 'bad');
  assert.equal(failed.headline, 'No certificate could be read: No connection could be made to the server.');
  for (const info of [{}, { Verified: false, 'Verify Error': 'self-signed certificate', Subject: 'CN=only-a-name', Issuer: 'CN=only-a-name' }]) {
    const fields = viewerFields(certMessage(info).payload.cert_info);
    assert.deepEqual(Object.keys(fields).sort(), ['CA_FingerPrint', 'DNS_Names', 'Error', 'FingerPrint', 'Issuer',
      'IssuerOrgName', 'Request_Host', 'SN', 'Subject', 'SubjectOrgName', 'ValidExpiry', 'ValidStart']);
    for (const [key, value] of Object.entries(fields)) assert.ok(value !== '', `${key} is empty`);
  }
  assert.equal(viewerFields(certMessage({}).payload.cert_info).SubjectOrgName, 'Korvo Test');
});

test('traceroute: routers that answer with time exceeded show their RTT; silent hops show ???', () => {
  const cases = [
    [{ index: 1, ip: '198.18.0.1', status: 3, rtt: 0.42, is_dest: false, des: '' }, '198.18.0.1', '0.0 %', '0.42'],
    [{ index: 2, ip: '198.18.1.1', status: 2, rtt: 1.5, is_dest: false, des: 'unreachable' }, '198.18.1.1', '0.0 %', '1.50'],
    [{ index: 3, ip: '198.18.1.2', status: 0, rtt: 12.25, is_dest: true, des: '' }, '198.18.1.2', '0.0 %', '12.3'],
    [{ index: 4, ip: '', status: 1, rtt: 0, is_dest: false, des: 'no reply' }, SILENT_HOST, '100.0 %', '—'],
  ];
  for (const [payload, host, loss, last] of cases) {
    const row = hopCells(trHop(payload), 'tr');
    assert.deepEqual([row.cells[1], row.cells[2], row.cells[4]], [host, loss, last], JSON.stringify(payload));
    assert.equal(row.lossy, loss !== '0.0 %');
  }
  assert.equal(hopCells(trHop(cases[3][0]), 'tr').note, 'no reply');
});

test('mtr: hops with statistics, worst jitter and units; a silent hop is ??? and lossy', () => {
  const first = mtrHop({ index: 1, ip_list: ['127.0.0.1'], status: 0, send: 4, lose: 0, avg_rtt: 0.05, best_rtt: 0.03,
    wst_rtt: 0.09, j_last: 0.01, j_wst: 0.04, std_dev: 0.02, is_dest: true, des: '' }, undefined);
  const next = mtrHop({ index: 1, ip_list: ['127.0.0.1'], status: 0, send: 8, lose: 25, avg_rtt: 0.06, best_rtt: 0.03,
    wst_rtt: 0.2, j_last: 0.02, j_wst: 0.11, std_dev: 0.03, is_dest: true, des: '' }, first);
  const row = hopCells(next, 'mtr');
  assert.deepEqual(row.cells, ['1', '127.0.0.1', '25.0 %', '8', '0.08', '0.06', '0.03', '0.20', '0.02', '0.11', '0.03']);
  assert.equal(row.lossy, true);
  const silent = hopCells(mtrHop({ index: 2, ip_list: null, status: 1, send: 5, lose: 100, des: 'no reply' }), 'mtr');
  assert.deepEqual([silent.cells[1], silent.cells[2], silent.cells[5]], [SILENT_HOST, '100.0 %', '—']);
  const headers = hopColumns('mtr').map((c) => c.label);
  assert.ok(headers.includes('Worst jitter (ms)') && headers.includes('Average (ms)') && headers.includes('Loss %'), headers.join());
  assert.ok(replyColumns().some((c) => c.label === 'Time (ms)'));
});

test('ping: replies, losses and multi-ping statistics; nothing received shows no times', () => {
  const replies = [pingReply({ ip: '127.0.0.1', status: 0, rtt: 0.04, ttl: 64 }, 1), pingReply({ ip: '', status: 1, rtt: 0, des: 'timeout' }, 2)];
  assert.deepEqual(replies.map((r) => r.rtt), [0.04, null]);
  assert.deepEqual(pingStats(replies).map(([, v]) => v), ['2', '1', '50 %', '0.04 ms', '0.04 ms', '0.04 ms']);
  const cases = [
    [{ packetSend: 4, packageReceived: 4, packageLost: 0, minimum: 0.02, average: 0.03, maximum: 0.05 }, undefined, 'ok',
      ['4', '4', '0 %', '0.02 ms', '0.03 ms', '0.05 ms']],
    [{ packetSend: 4, packageReceived: 0, packageLost: 100, minimum: 0, average: 0, maximum: 0 }, 106041, 'bad',
      ['4', '0', '100 %', '—', '—', '—']],
    [{ packetSend: 4, packageReceived: 2, packageLost: 50, minimum: 1, average: 2, maximum: 3 }, 106042, 'warn',
      ['4', '2', '50 %', '1.00 ms', '2.00 ms', '3.00 ms']],
  ];
  for (const [payload, code, tone, shown] of cases) {
    const report = multiPingReport({ msg_type: 'update', code, payload });
    assert.equal(report.tone, tone);
    assert.deepEqual(report.stats.map(([, v]) => v), shown);
  }
});

test('HTTP visit: what the module sends is shown, and a failure names its phase', () => {
  const ok = httpReport({ msg_type: 'update', payload: {
    curl_err_code: 0, curl_err_msg: '', http_code: 200, dns_ms: 0.1, connect_ms: 0.2, tls_ms: 1.3, ttfb_ms: 2, transfer_ms: 0.4,
    total_ms: 4, remote_ip: '127.0.0.1', remote_port: 8443, http_version: 'HTTP/1.1', redirect_count: 1,
    effective_url: 'https://127.0.0.1:8443/final', download_bytes: 2048, proxy: '', tls_version: 'TLSv1.3', tls_cipher: 'TLS_AES_256_GCM_SHA384',
  } });
  assert.equal(ok.headline, 'The server answered.');
  assert.deepEqual(facts(ok), {
    'HTTP status': '200', 'Server address': '127.0.0.1 · port 8443', 'HTTP version': 'HTTP/1.1', Downloaded: '2.0 KiB',
    Redirects: '1', 'Final address': 'https://127.0.0.1:8443/final', 'Proxy used': 'none (direct)', 'TLS version': 'TLSv1.3',
    'TLS cipher': 'TLS_AES_256_GCM_SHA384',
  });
  assert.equal(ok.phases.length, 5);
  const refused = httpReport({ msg_type: 'error', payload: { curl_err_code: 7, curl_err_msg: 'Failed to connect to 127.0.0.1 port 9', http_code: 0, failed_phase: 'connect' } });
  assert.equal(refused.tone, 'bad');
  assert.equal(refused.headline, 'The visit failed during connecting: No connection could be made to the server.');
  assert.equal(facts(refused)['Error detail'], 'Failed to connect to 127.0.0.1 port 9');
  assert.deepEqual([refused.phases, 'HTTP status' in facts(refused), 'Downloaded' in facts(refused)], [[], false, false]);
  assert.equal(facts(refused)['Server address'], null, 'no address without the URL');
  const cases = [['http://127.0.0.1:9/', '127.0.0.1 · port 9 (tried)'], ['https://[::1]/x', '::1 · port 443 (tried)'],
    ['http://localhost/', 'localhost · port 80 (tried)']];
  for (const [url, shown] of cases) assert.equal(facts(httpReport({ msg_type: 'error', payload: { curl_err_code: 7 } }, url))['Server address'], shown, url);
  assert.equal(httpReport({ msg_type: 'update', payload: { curl_err_code: 0, http_code: 404 } }).headline, 'The server answered with status 404.');
  assert.equal(httpReport({ code: 106040, payload: {} }).headline, 'The visit failed: The test timed out.');
});

test('what the user types: bad hosts and other schemes are refused on the page', () => {
  const targets = [
    ['127.0.0.1', '127.0.0.1'], ['::1', '::1'], ['[::1]', '::1'], ['router-1.example.test', 'router-1.example.test'],
    ['bad host', null], ['a'.repeat(300), null], ['-lead.example', null], ['', null],
  ];
  for (const [text, host] of targets) assert.equal(checkTarget(text).host ?? null, host, text);
  assert.match(checkTarget('a'.repeat(300)).error, /at most 253/);
  const urls = [
    ['https://127.0.0.1:8443/x', 'https://127.0.0.1:8443/x'], ['127.0.0.1', 'https://127.0.0.1'],
    ['http://[::1]:8080/', 'http://[::1]:8080/'], ['ftp://127.0.0.1/', null], ['https://bad host/', null],
  ];
  for (const [text, url] of urls) assert.equal(checkUrl(text).url ?? null, url, text);
  assert.equal(checkUrl('ftp://127.0.0.1/').error, 'Only http and https addresses can be checked, not ftp.');
});

test('probe errors show the library\'s description; unknown codes stay sentences', () => {
  assert.equal(reportErrorText({ msg_type: 'error', payload: { code: 2, curl_err_code: 2, des: 'host name not found', curl_err_msg: 'host name not found' } }),
    'host name not found');
  assert.equal(reportErrorText({ msg_type: 'error', code: 106040, payload: {} }), 'The test timed out.');
});

test('telemetry: files are named by "id"; the content is shown as JSON', () => {
  assert.deepEqual(fileParams('f-7'), { id: 'f-7' });
  const list = fileList([{ msg_type: 'update', code: 0, payload: [{ id: 'f-7', name: 'events.json', time: 1767225600, type: 'meeting' }] }]);
  assert.deepEqual(list.files.map((f) => [f.id, f.name, f.type]), [['f-7', 'events.json', 'meeting']]);
  assert.match(list.files[0].time, /2026/);
  const content = fileContent([{ msg_type: 'update', payload: { id: 'f-7', name: 'events.json', json: { events: [{ name: 'join' }] } } }]);
  assert.equal(content.name, 'events.json');
  assert.match(content.text, /"name": "join"/);
  assert.equal(fileContent([{ msg_type: 'update', payload: { id: 'f-8', name: 'notes.txt', json: null } }]).text, null);
  assert.equal(fileContent([{ msg_type: 'error', code: 106033 }]).error.code, 106033);
});

test('German: numbers, curl texts, policy words and record fields in German', () => {
  setLanguage('de');
  const stats = multiPingReport({ payload: { packetSend: 4, packageReceived: 4, packageLost: 0, minimum: 0.02, average: 1234.5, maximum: 0.05 } }).stats;
  assert.deepEqual(stats.map(([, v]) => v).slice(3), ['0,02 ms', '1.234,5 ms', '0,05 ms']);
  assert.equal(httpReport({ payload: { curl_err_code: 6, curl_err_msg: 'Could not resolve host: x' } }).headline,
    'Der Abruf ist fehlgeschlagen: Der Hostname konnte nicht aufgelöst werden.');
  assert.deepEqual([policySourceText('Default'), policyLevelText('Mandatory'), policySourceText('Something new')],
    ['Standard', 'Verbindlich', 'Something new']);
  const record = recordView([{ payload: { fileContent: { 'General Information': { 'local address': '127.0.0.1' },
    Statistics: { 'total request': 3 }, 'Non Complete Requests': [{ status: 'pending', 'request type': 'GET', url: 'https://x.test' }] } } }]);
  assert.deepEqual(record.general, [['Lokale Adresse', '127.0.0.1']]);
  assert.deepEqual(record.statistics, [['Anfragen insgesamt', '3']]);
  assert.deepEqual(record.pendingColumns, ['Status', 'Anfragetyp', 'Adresse']);
});

test('web-view performance and lifecycles are shown as readable values', () => {
  const shown = Object.fromEntries(performanceFacts({ memory: { residentKb: 20480, virtualKb: 1024 }, cpu: { userMs: 1500 }, threads: 7, size: null }));
  assert.deepEqual(shown, { 'Resident memory': '20.0 MiB', 'Virtual memory': '1.0 MiB', 'CPU time (user)': '1,500 ms', Threads: '7', Size: '—' });
  assert.deepEqual(lifecycleValue([{ payload: { errorAnalysis: '{"failures":0}' } }], 'errorAnalysis'), { failures: 0 });
  assert.equal(lifecycleValue([{ payload: { recent: [] } }], 'recent'), null);
  assert.deepEqual(lifecycleDisplay({ failures: 2, byError: { 'HTTP 500': 1, timeout: 1 } }), {
    facts: [['Failed requests', '2']], tables: [{ title: 'Failures by error', rows: [['HTTP 500', '1'], ['timeout', '1']] }],
  });
  const recent = lifecycleDisplay([{ url: 'https://a.test/', method: 'GET', status: 200, durationMs: 1234, error: '' }]);
  assert.deepEqual(recent, { columns: ['Address', 'Method', 'HTTP status', 'Duration', 'Error'], rows: [['https://a.test/', 'GET', '200', '1,234 ms', '—']] });
});

test('adapters: address lists of any shape; the proxy line names only the settings that hold a value', () => {
  const rows = adapterRows({ adapter_list: [{ name: 'eth0', is_activate: true, ipv4_address: '198.18.0.7', ipv6_address: 5 },
    null, { name: 'lo', ipv4_address: ['127.0.0.1'] }] });
  assert.deepEqual(rows.map((a) => [a.name, a.ipv4, a.ipv6]), [['eth0', ['198.18.0.7'], ['5']], ['lo', ['127.0.0.1'], []]]);
  assert.deepEqual(adapterRows({ adapter_list: 'eth0' }), []);
  const cases = [
    ['the module\'s direct setting', { http_proxy: '', https_proxy: '', mode: 'direct', no_proxy: '' }, 'No proxy configured'],
    ['nothing', null, 'No proxy configured'],
    ['a manual proxy', { http_proxy: 'http://198.18.0.9:3128', https_proxy: '', mode: 'manual', no_proxy: 'localhost' },
      'HTTP proxy: http://198.18.0.9:3128 · Mode: set by hand · Not for: localhost'],
    ['a text', 'http://198.18.0.9:3128', 'http://198.18.0.9:3128'],
  ];
  for (const [name, proxy, shown] of cases) assert.equal(proxyText(proxy), shown, name);
});

test('a duration outside its range is corrected in the field, with a note; a valid one is left alone', () => {
  const cases = [
    ['valid', '10', 10, '10', null],
    ['below the minimum', '2', 5, '5', 'A run takes 5 to 600 s: this one takes 5 s.'],
    ['above the maximum', '9000', 600, '600', 'A run takes 5 to 600 s: this one takes 600 s.'],
    ['empty', '', 20, '20', 'No duration was given: this run takes 20 s.'],
  ];
  for (const [name, typed, seconds, field, note] of cases) {
    const input = { value: typed };
    assert.deepEqual(durationOf(input, { fallback: 20 }), { seconds, note }, name);
    assert.equal(input.value, field, name);
  }
});

test('policies, the Export tab and the Client tab say things in words, not in store keys', () => {
  const policies = [{ policyName: 'DiagnosticPageLocalData', policyValue: '{"lastTab":"export"}' }, null,
    { policyName: 'DisableChat', policyValue: 'true' }];
  assert.deepEqual(listedPolicies(policies).map((p) => p.policyName), ['DisableChat']);
  assert.deepEqual(listedPolicies('broken'), []);
  assert.equal(updateLine({ version: '6.4.3', timestamp: '' }), 'Client 6.4.3 · no policy update recorded');
  assert.equal(updateLine({ version: '6.4.3', timestamp: '2026-12-01' }), 'Client 6.4.3 · policies updated 2026-12-01');
  assert.deepEqual(pageSettingRows({ lastTab: 'export', dataViewStatus: false, zoom: 2 }),
    [['Tab shown last', 'Export'], ['Data viewer', 'not allowed'], ['zoom', '2']]);
  const results = { pingTest: { ping: [{ target: 'a', endedAt: '2026-01-01T00:00:01Z' }] }, networkTest: { networkInfo: {},
    http: [{ url: 'http://b/', endedAt: '2026-01-01T00:00:02Z' }] }, appSetting: { loginedUrls: {} }, meetingTest: null };
  assert.deepEqual(sessionRuns(results).map((r) => [r.kind, r.target]), [['http', 'http://b/'], ['ping', 'a']]);
  const info = { Subject: 'CN=127.0.0.1' };
  const steps = [{ step: 'cert', target: 'https://a/', result: null }, { step: 'cert', target: 'https://b/', result: { cert_info: info, cert_pem: 'PEM' } },
    { step: 'mtr', target: 'https://b/', result: [] }];
  assert.deepEqual(checkedCert(steps), { url: 'https://b/', info, pem: 'PEM' });
  assert.equal(checkedCert(steps.slice(0, 1)), null);
});

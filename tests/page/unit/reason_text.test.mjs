// The module's words reach the reader in the reader's language by the key sent beside them; any
// other key leaves the module's own text.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { setLanguage } from '../../../resources/text.js';
import { reasonText } from '../../../resources/reason_text.js';
import { trHop, mtrHop } from '../../../resources/views/route.js';
import { pingReply } from '../../../resources/views/ping.js';
import { certReport } from '../../../resources/views/cert.js';
import { reportErrorText } from '../../../resources/views/common.js';
import { verdictText } from '../../../resources/check_words.js';
import { legacySentence } from '../../../resources/legacy_check.js';

beforeEach(() => setLanguage('en'));

test('a known key is worded in the reader\'s language; anything else keeps the text', () => {
  const cases = [
    ['de', 'network_unreachable', 'network unreachable', 'Netz nicht erreichbar'],
    ['en', 'certificate_has_expired', 'certificate has expired', 'certificate has expired'],
    ['de', 'certificate_has_expired', 'certificate has expired', 'das Zertifikat ist abgelaufen'],
    ['de', 'no_such_reason', 'odd words', 'odd words'],
    ['de', '__proto__', 'proto', 'proto'],
    ['de', 'constructor', 'ctor', 'ctor'],
    ['de', 'Network_Unreachable', 'upper', 'upper'],
    ['de', 5, 'number', 'number'],
    ['de', undefined, 'none', 'none'],
    ['de', 'no_reply', undefined, 'keine Antwort'],
    ['de', undefined, undefined, undefined],
  ];
  for (const [lang, reason, text, expected] of cases) {
    setLanguage(lang);
    assert.equal(reasonText(reason, text), expected, `${lang} ${String(reason)}`);
  }
});

test('views word probe notes, run errors and verification errors by their key', () => {
  setLanguage('de');
  assert.equal(trHop({ index: 2, status: 2, ip: '', des: 'network unreachable', reason: 'network_unreachable' }).note,
    'Netz nicht erreichbar');
  assert.equal(mtrHop({ index: 1, send: 3, lose: 100, ip_list: null, des: 'no reply', reason: 'no_reply' }).note,
    'keine Antwort');
  assert.equal(pingReply({ status: 4, des: 'Network is unreachable', reason: 'network_unreachable' }, 1).note,
    'Netz nicht erreichbar');
  assert.equal(pingReply({ status: 4, des: 'Some new errno text' }, 1).note, 'Some new errno text');
  const unreadable = { msg_type: 'error', code: 0, payload: { curl_err_code: 0, curl_err_msg: 'the server presented no readable certificate', reason: 'no_readable_certificate' } };
  assert.equal(reportErrorText(unreadable), 'der Server legte kein lesbares Zertifikat vor');

  const info = {
    Subject: 'CN=a', Issuer: 'CN=b', 'Not After': '2020-01-01T00:00:00Z', Verified: false,
    'Verify Error': 'certificate has expired', 'Verify Reason': 'certificate_has_expired', DNS_Names: 'a.test',
  };
  const cert = { taskType: 'cert', msg_type: 'update', payload: { curl_err_code: 0, cert_info: info } };
  assert.match(certReport(cert).headline, /das Zertifikat ist abgelaufen$/);
  assert.match(certReport({ taskType: 'cert', msg_type: 'error', payload: unreadable.payload }).headline, /der Server legte kein lesbares Zertifikat vor$/);
});

test('the check words the verification by its key, in checks saved now and saved by earlier pages', () => {
  const figures = { host: 'a.test', verify_error: 'unable to get local issuer certificate', verify_reason: 'unknown_issuer' };
  const saved = { key: 'check.cert.untrusted', figures: { verifyError: figures.verify_error, verifyReason: figures.verify_reason } };
  setLanguage('de');
  assert.match(verdictText('cert.untrusted', figures), /^Dem Zertifikat von a\.test wird nicht vertraut: dem Aussteller des Zertifikats wird auf diesem Computer nicht vertraut\.$/);
  assert.match(legacySentence(saved), /dem Aussteller des Zertifikats wird auf diesem Computer nicht vertraut\.$/);
  setLanguage('en');
  assert.match(verdictText('cert.untrusted', { ...figures, verify_error: 'new words', verify_reason: 'no_such_reason' }), /: new words\.$/);
  assert.match(legacySentence({ ...saved, figures: { verifyError: 'new words', verifyReason: 'no_such_reason' } }), /new words\.$/);
});

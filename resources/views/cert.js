// Certificate check: whether the server's certificate is trusted, and what it says.
import { Key, Web, Cert, Viewer, Code, Command, Task } from '../protocol.js';
import { t, dateTime, num, codeText } from '../text.js';
import { h, fill, card, field, kv, banner, button, toast, progressLine, runButtons, runForm, resultsRegion, targetInput, download, copyText } from '../dom.js';
import { checkUrl, curlText } from './common.js';
import { runWebTask } from './web_run.js';
import { reasonText } from '../reason_text.js';

// One attribute (e.g. O, CN) of an RFC 2253 name text; "" when absent.
export function nameAttribute(name, attribute) {
  const parts = String(name || '').split(/(?<!\\),/);
  const found = parts.map((p) => p.trim()).find((p) => p.startsWith(attribute + '='));
  return found ? found.slice(attribute.length + 1).replace(/\\(.)/g, '$1') : '';
}
function orgOf(name) { return nameAttribute(name, 'O') || nameAttribute(name, 'CN') || String(name || ''); }

export function isTrusted(info) {
  const error = String(info[Cert.verifyError] ?? '').trim();
  return info[Cert.verified] === true && error === '';
}
export function isExpired(info, now = Date.now()) {
  const end = Date.parse(info[Cert.notAfter] || '');
  return Number.isFinite(end) && end < now;
}

// The fields the host's certificate viewer requires, every one non-empty.
export function viewerFields(info) {
  return {
    [Viewer.fingerprint]: info[Cert.fingerprint] || '',
    [Viewer.serial]: info[Cert.serial] || '',
    [Viewer.subject]: info[Cert.subject] || '',
    [Viewer.issuer]: info[Cert.issuer] || '',
    [Viewer.caFingerprint]: info[Cert.caFingerprint] || '',
    [Viewer.dnsNames]: info[Cert.dnsNames] || info[Cert.requestHost] || '',
    [Viewer.requestHost]: info[Cert.requestHost] || '',
    [Viewer.error]: isTrusted(info) ? t('verifyOk') : info[Cert.verifyError] || t('notVerified'),
    [Viewer.subjectOrg]: orgOf(info[Cert.subject]),
    [Viewer.issuerOrg]: orgOf(info[Cert.issuer]),
    [Viewer.validStart]: info[Cert.notBefore] || '',
    [Viewer.validExpiry]: info[Cert.notAfter] || '',
  };
}

// A check's result as the view says it: { tone, headline, facts, pem, info } or, when no
// certificate came back, { tone: 'bad', headline } alone.
export function certReport(m, now = Date.now()) {
  const p = m[Key.payload] || {};
  const info = p[Web.certInfo];
  if (m[Key.code] === Code.timeout) return { tone: 'bad', headline: codeText(Code.timeout), info: null };
  if (!info || typeof info !== 'object') {
    return { tone: 'bad', headline: t('certFailed', { reason: curlText(p[Web.curlErrCode], reasonText(p[Web.reason], p[Web.curlErrMsg])) }), info: null };
  }
  const trusted = isTrusted(info);
  const expired = isExpired(info, now);
  const verifyText = trusted ? t('verifyOk') : reasonText(info[Cert.verifyReason], info[Cert.verifyError]) || t('notVerified');
  return {
    tone: trusted ? 'ok' : 'bad',
    headline: trusted ? t('trusted') : t('untrusted', { reason: verifyText }),
    info,
    pem: p[Web.certPem] || '',
    facts: [
      [t('subject'), info[Cert.subject]], [t('subjectOrg'), nameAttribute(info[Cert.subject], 'O')],
      [t('issuer'), info[Cert.issuer]], [t('issuerOrg'), nameAttribute(info[Cert.issuer], 'O')],
      [t('validFrom'), dateTime(info[Cert.notBefore])],
      [t('validTo'), dateTime(info[Cert.notAfter]) + (expired ? ' · ' + t('expired') : '')],
      [t('serial'), info[Cert.serial], true], [t('dnsNames'), info[Cert.dnsNames]],
      [t('requestHost'), info[Cert.requestHost]],
    ],
    keyFacts: [
      [t('verification'), verifyText], [t('signature'), info[Cert.signature]], [t('publicKey'), info[Cert.publicKey]],
      [t('chainLength'), info[Cert.chainLength] != null ? num(info[Cert.chainLength]) : null],
      [t('fingerprint'), info[Cert.fingerprint], true], [t('caFingerprint'), info[Cert.caFingerprint], true],
    ],
  };
}

// Actions on a certificate that other views offer too.
// A certificate's facts beside its fingerprints.
export function certFacts(report) {
  return h('div', { class: 'grid2 mt' },
    h('div', {}, h('h3', { text: t('details') }), h('div', { class: 'mt' }, kv(report.facts))),
    h('div', {}, h('h3', { text: t('fingerprints') }), h('div', { class: 'mt' }, kv(report.keyFacts))));
}

// hostView: the page runs in the client's own web view, which opens the system's viewer; in a
// browser, korvo-diag writes the certificate's fields to its terminal instead.
export function certActions(bridge, errorToast, hostView = false) {
  return {
    save(pem) {
      bridge.command(Command.exportCert, { [Key.certPem]: pem }, { quiet: true }).then(() => toast(t('savedPem'), 'ok'), errorToast);
    },
    view(info) {
      bridge.command(Command.showCertViewer, viewerFields(info), { quiet: true })
        .then(() => toast(t(hostView ? 'viewerOpened' : 'viewerInTerminal'), 'ok'), errorToast);
    },
  };
}

export function createCertView({ bridge, session, certs, errorToast, evidence, hostView }) {
  const target = targetInput('', 'https://meet.example.com');
  const output = h('div');
  const progress = progressLine();
  const actions = h('div');
  const results = resultsRegion(progress.el, output, actions);
  const buttons = runButtons(start);
  const certTools = certActions(bridge, errorToast, hostView);
  function start(text = target.value) {
    const checked = checkUrl(text);
    if (checked.error) { fill(output, banner('bad', checked.error)); return; }
    if (buttons.busy) return;
    const url = checked.url;
    target.value = url;
    runWebTask({ bridge, session, evidence, task: Task.cert, kind: 'cert', url, output, actions,
      buttons, progress, show: (m) => show(url, m) });
  }
  function show(url, m) {
    const report = certReport(m);
    if (report.info) certs.set({ url, info: report.info, pem: report.pem });
    fill(output, banner(report.tone, report.headline), report.info ? details(report) : null);
  }
  function details(report) {
    return [certFacts(report), report.pem ? pemBlock(report.info, report.pem) : null];
  }
  function pemBlock(info, pem) {
    const area = h('textarea', { rows: '8', readonly: true, 'aria-label': t('pem') });
    area.value = pem;
    const copy = () => copyText(pem).then(() => toast(t('copied'), 'ok'), () => toast(t('copyFailed'), 'bad'));
    const name = (nameAttribute(info[Cert.subject], 'CN') || 'certificate').replace(/[^\w.-]+/g, '_') + '.pem';
    return h('div', { class: 'mt' },
      h('div', { class: 'card-head' }, h('h3', { text: t('pem') }),
        h('div', { class: 'row' },
          button(t('copy'), copy, { icon: 'copy', kind: 'small' }),
          button(t('download'), () => download(name, pem, 'application/x-pem-file'), { icon: 'download', kind: 'small' }),
          button(t('saveLogs'), () => certTools.save(pem), { icon: 'folder', kind: 'small' }),
          button(t('openViewer'), () => certTools.view(info), { kind: 'small' }))),
      area);
  }
  const el = card(t('certTitle'), t('certLead'),
    runForm(start, buttons, results, field(t('url'), target, true)),
    results);
  return { el, show() {}, check: (url) => start(url) };
}

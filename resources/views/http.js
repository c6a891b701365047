// HTTP visit through the host's web service: the verdict, the timing of each phase, and what
// the connection was (address, protocol, proxy, TLS).
import { Key, Web, Code, Task } from '../protocol.js';
import { t, tMaybe, ms, msUnit, num, bytes, codeText } from '../text.js';
import { h, fill, card, field, stats, kv, banner, progressLine, runButtons, runForm, resultsRegion, targetInput } from '../dom.js';
import { checkUrl, curlText } from './common.js';
import { runWebTask } from './web_run.js';

// The host's web service measures each phase once, so the phases add up to the total.
const PHASES = [['dns', Web.dnsMs], ['connect', Web.connectMs], ['tls', Web.tlsMs], ['wait', Web.ttfbMs], ['transfer', Web.transferMs]];

export function timingOf(p) {
  const phases = PHASES.filter(([, key]) => typeof p[key] === 'number').map(([phase, key]) => [phase, Math.max(0, p[key])]);
  return { phases, total: typeof p[Web.totalMs] === 'number' ? p[Web.totalMs] : null };
}

function phaseName(phase) { return tMaybe('failedPhase.' + phase) || phase; }

// Host and port a URL names, as the server address a visit tried; null for no URL.
export function triedAddress(url) {
  let parsed;
  try { parsed = new URL(url); } catch (e) { return null; }
  const port = parsed.port || (parsed.protocol === 'http:' ? '80' : '443');
  return t('triedAddress', { host: parsed.hostname.replace(/^\[|\]$/g, ''), port });
}

// A visit's result as the view says it: { tone, headline, facts: [label, text, mono], phases, total }.
// url: the address asked for, which names the server when no connection said its address.
export function httpReport(m, url = null) {
  const p = m[Key.payload] || {};
  const timedOut = m[Key.code] === Code.timeout;
  const failed = timedOut || Boolean(p[Web.curlErrCode]);
  const status = p[Web.httpCode];
  const phase = p[Web.failedPhase];
  let tone = 'ok';
  let headline = t('httpOk');
  if (failed) {
    const reason = timedOut ? codeText(Code.timeout) : curlText(p[Web.curlErrCode], p[Web.curlErrMsg]);
    tone = 'bad';
    headline = phase ? t('httpFailedIn', { phase: phaseName(phase), reason }) : t('httpFailed', { reason });
  } else if (status !== 200) {
    tone = 'warn';
    headline = t('httpBadStatus', { status: status ?? '—' });
  }
  const address = p[Web.remoteIp] ? p[Web.remoteIp] + (p[Web.remotePort] ? ' · ' + t('port') + ' ' + p[Web.remotePort] : '')
    : triedAddress(url);
  // A visit that failed has no answer to describe: no status, version, bytes or phases.
  const answered = !failed;
  const facts = [
    answered ? [t('httpStatus'), status ? String(status) : '—'] : null,
    [t('remoteIp'), address, true],
    answered ? [t('httpVersion'), p[Web.httpVersion] || null] : null,
    answered ? [t('downloaded'), p[Web.downloadBytes] != null ? bytes(p[Web.downloadBytes]) : null] : null,
    answered ? [t('redirects'), p[Web.redirectCount] != null ? num(p[Web.redirectCount]) : null] : null,
    [t('effectiveUrl'), p[Web.effectiveUrl] || null, true],
    [t('proxyUsed'), Web.proxy in p ? p[Web.proxy] || t('direct') : null, true],
    p[Web.tlsVersion] ? [t('tlsVersion'), p[Web.tlsVersion]] : null,
    p[Web.tlsCipher] ? [t('tlsCipher'), p[Web.tlsCipher], true] : null,
    phase ? [t('failedPhase'), phaseName(phase)] : null,
    failed && p[Web.curlErrMsg] ? [t('errorDetail'), p[Web.curlErrMsg], true] : null,
  ].filter(Boolean);
  const timing = timingOf(p);
  return { tone, headline, facts, phases: answered ? timing.phases : [], total: timing.total };
}

// A visit's verdict, phase times with their bar, and facts.
export function httpBlocks(m, url = null) {
  const report = httpReport(m, url);
  const sum = report.phases.reduce((a, [, v]) => a + v, 0) || 1;
  return [
    banner(report.tone, report.headline),
    stats([report.total != null ? [t('total'), msUnit(report.total)] : null,
      ...report.phases.map(([phase, v]) => [t('phase.' + phase), msUnit(v)])]),
    report.phases.length ? [
      h('div', { class: 'timing', role: 'img', 'aria-label': report.phases.map(([k, v]) => `${t('phase.' + k)} ${ms(v)} ms`).join(', ') },
        report.phases.map(([phase, v]) => h('i', { class: 't-' + phase, style: `width:${(100 * v) / sum}%`, title: `${t('phase.' + phase)} ${ms(v)} ms` }))),
      h('div', { class: 'legend' }, report.phases.map(([phase]) => h('span', { class: 't-' + phase, style: 'background:none', text: t('phase.' + phase) })))] : null,
    h('div', { class: 'mt' }, kv(report.facts)),
  ];
}

export function createHttpView({ bridge, session, evidence }) {
  const target = targetInput('', 'https://meet.example.com');
  const output = h('div');
  const progress = progressLine();
  const actions = h('div');
  const results = resultsRegion(progress.el, output, actions);
  const buttons = runButtons(start);
  function start() {
    const checked = checkUrl(target.value);
    if (checked.error) { fill(output, banner('bad', checked.error)); return; }
    if (buttons.busy) return;
    const url = checked.url;
    runWebTask({ bridge, session, evidence, task: Task.webservice, kind: 'http', url, output, actions,
      buttons, progress, show: (m) => fill(output, httpBlocks(m, url)) });
  }
  const el = card(t('httpTitle'), t('httpLead'),
    runForm(start, buttons, results, field(t('url'), target, true)),
    results);
  return { el, show() {} };
}

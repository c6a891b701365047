// The connection check's verdicts: for each step, the module's result in, a verdict and a sentence
// (a text key and the figures behind it) out. Pure: no DOM, runs under Node as in the browser.
import { Key, Sniff, Web, Cert, Code } from './protocol.js';
import { t, tMaybe, ms, num, percent, codeText } from './text.js';
import { curlText } from './views/common.js';
import { isTrusted } from './views/cert.js';
import { reasonText } from './reason_text.js';

// A name lookup slower than this delays every new connection the client makes.
export const DNS_SLOW_MS = 1000;
// A TCP handshake slower than this points at a congested or distant path, not the server.
export const CONNECT_SLOW_MS = 1000;
// A TLS handshake is a few round trips; slower than this, something inspects or delays it.
export const TLS_SLOW_MS = 1500;
// A server slower than this to send its first byte makes joining a meeting visibly slow.
export const FIRST_BYTE_SLOW_MS = 3000;
// Fewer days than this leave little time to renew before meetings stop connecting.
export const CERT_EXPIRY_SOON_DAYS = 14;
// Above this round trip, speech in a meeting starts to overlap.
export const RTT_SLOW_MS = 150;
// Loss at the destination up to this share is worth a look; above it, audio and video break up.
export const LOSS_BAD_PCT = 5;
// The route is probed for this many rounds (one a second).
export const MTR_ROUNDS = 10;
// The check visits at most this many service addresses, so it ends in about a minute.
export const MAX_TARGETS = 3;

export const Verdict = Object.freeze({ fine: 'fine', look: 'look', broken: 'broken', skipped: 'skipped' });
const RANK = { skipped: 0, fine: 1, look: 2, broken: 3 };
const DAY_MS = 24 * 3600 * 1000;

function rule(verdict, key, figures = {}) { return { verdict, key, figures }; }

// A duration as a person reads it: "2.3 s" from one second on, else milliseconds.
export function duration(value) {
  return value >= 1000 ? num(value / 1000, 1) + ' s' : ms(value) + ' ms';
}

// Figures are kept as the module gave them, so a record reads in any language: "...Ms" are
// durations, "phase" a failed phase, "curl" libcurl's [code, text, reason key], "code" a result
// code, "verifyError" the certificate verification's text and "verifyReason" its key.
function figureVars(figures) {
  const vars = {};
  for (const [name, value] of Object.entries(figures || {})) {
    if (name.endsWith('Ms') && typeof value === 'number') vars[name] = duration(value);
    else if (name === 'phase') vars.phase = tMaybe('failedPhase.' + value) || value;
    else if (name === 'curl') vars.reason = Array.isArray(value) ? curlText(value[0], reasonText(value[2], value[1])) : codeText(Code.internal);
    else if (name === 'code') vars.reason = codeText(value);
    else if (name === 'verifyError') vars.reason = value || t('notVerified');
    else if (name !== 'verifyReason') vars[name] = value;
  }
  if (figures && figures.verifyError) vars.reason = reasonText(figures.verifyReason, vars.reason);
  return vars;
}

// The sentence of a verdict in the reader's language.
export function sentence(result) {
  return t(result.key, figureVars(result.figures));
}

// The addresses to check: the account's http(s) service addresses, one per host and port.
export function checkTargets(urls) {
  const seen = new Set();
  const out = [];
  for (const value of Object.values(urls || {})) {
    let url;
    try { url = new URL(String(value)); } catch (e) { continue; }
    if ((url.protocol !== 'http:' && url.protocol !== 'https:') || seen.has(url.host)) continue;
    seen.add(url.host);
    out.push(String(value));
  }
  return out.slice(0, MAX_TARGETS);
}
export function hostOf(url) {
  try { return new URL(url).hostname.replace(/^\[|\]$/g, ''); } catch (e) { return ''; }
}

// Adapters and proxy: the networkInfo payload.
export function adaptersRule(payload) {
  if (!payload) return rule(Verdict.broken, 'check.adapters.none');
  const adapters = payload[Sniff.adapterList] || [];
  const addressed = adapters.filter((a) => a[Sniff.isActivate] && [...(a[Sniff.ipv4] || []), ...(a[Sniff.ipv6] || [])].length);
  const outward = addressed.filter((a) => ![...(a[Sniff.ipv4] || []), ...(a[Sniff.ipv6] || [])]
    .every((ip) => /^127\.|^::1$/.test(ip)));
  const proxy = proxyOf(payload[Sniff.proxySetting]);
  if (!addressed.length) return rule(Verdict.broken, 'check.adapters.none');
  if (!outward.length) return rule(Verdict.look, 'check.adapters.loopbackOnly');
  const names = outward.map((a) => a[Sniff.adapterName]).join(', ');
  return proxy ? rule(Verdict.fine, 'check.adapters.proxy', { n: outward.length, names, proxy })
    : rule(Verdict.fine, 'check.adapters.direct', { n: outward.length, names });
}
function proxyOf(setting) {
  if (!setting) return '';
  if (typeof setting === 'string') return setting;
  return setting.https_proxy || setting.http_proxy || '';
}

// The HTTP visit: the message of the webservice task ({code, payload}).
export function httpRule(m) {
  if (!m) return rule(Verdict.broken, 'check.noResult');
  const p = m[Key.payload] || {};
  if (m[Key.code] === Code.timeout) return rule(Verdict.broken, 'check.http.timeout');
  if (p[Web.curlErrCode]) {
    const curl = [p[Web.curlErrCode], p[Web.curlErrMsg] || ''];
    const phase = p[Web.failedPhase];
    return phase ? rule(Verdict.broken, 'check.http.failedIn', { phase, curl }) : rule(Verdict.broken, 'check.http.failed', { curl });
  }
  const status = p[Web.httpCode];
  if (!status) return rule(Verdict.broken, 'check.http.noStatus');
  const slow = [
    [Web.dnsMs, DNS_SLOW_MS, 'check.http.slowDns'], [Web.connectMs, CONNECT_SLOW_MS, 'check.http.slowConnect'],
    [Web.tlsMs, TLS_SLOW_MS, 'check.http.slowTls'], [Web.ttfbMs, FIRST_BYTE_SLOW_MS, 'check.http.slowFirstByte'],
  ].find(([key, limit]) => p[key] > limit);
  if (slow) return rule(Verdict.look, slow[2], { tookMs: p[slow[0]] });
  if (status >= 400) return rule(Verdict.look, 'check.http.status', { status });
  return rule(Verdict.fine, 'check.http.ok', { status, totalMs: p[Web.totalMs] ?? 0, dnsMs: p[Web.dnsMs] ?? 0,
    connectMs: p[Web.connectMs] ?? 0, tlsMs: p[Web.tlsMs] ?? 0, firstByteMs: p[Web.ttfbMs] ?? 0 });
}

const IP = /^[0-9.]+$|:/;
// Whether one of the certificate's names ("a, b" or "a;b"; "*.x" covers one label) covers `host`.
export function namesCover(names, host) {
  const wanted = String(host).toLowerCase();
  return String(names || '').split(/[,;\s]+/).filter(Boolean).map((n) => n.toLowerCase()).some((name) =>
    name === wanted || (name.startsWith('*.') && wanted.endsWith(name.slice(1)) && !wanted.slice(0, -name.length + 1).includes('.')));
}
const MISMATCH = /host ?name|mismatch|does not match|subject alt/i;

// The certificate: the message of the cert task, the host asked for, the time it is judged at.
export function certRule(m, host, now) {
  if (!m) return rule(Verdict.broken, 'check.noResult');
  const p = m[Key.payload] || {};
  if (m[Key.code] === Code.timeout) return rule(Verdict.broken, 'check.http.timeout');
  const info = p[Web.certInfo];
  if (!info || typeof info !== 'object') {
    return rule(Verdict.broken, 'check.cert.none', { curl: [p[Web.curlErrCode], p[Web.curlErrMsg] || '', p[Web.reason]] });
  }
  const end = Date.parse(info[Cert.notAfter] || '');
  const days = Number.isFinite(end) ? Math.floor((end - now) / DAY_MS) : null;
  const error = String(info[Cert.verifyError] ?? '').trim();
  const names = info[Cert.dnsNames] || '';
  if (days != null && end < now) return rule(Verdict.broken, 'check.cert.expired', { days: Math.max(1, Math.ceil((now - end) / DAY_MS)) });
  // The module's verification names a mismatch; its names are compared too, as an address has
  // no DNS name to compare the names against.
  if (MISMATCH.test(error) || (names && !IP.test(host) && !namesCover(names, host))) {
    return rule(Verdict.broken, 'check.cert.otherHost', { names: names || '—', host });
  }
  if (!isTrusted(info)) return rule(Verdict.broken, 'check.cert.untrusted', { verifyError: error, verifyReason: info[Cert.verifyReason] });
  if (days != null && days < CERT_EXPIRY_SOON_DAYS) return rule(Verdict.look, 'check.cert.expiresSoon', { days });
  return rule(Verdict.fine, 'check.cert.ok', { days: days ?? '—' });
}
export function plainHttpRule() { return rule(Verdict.look, 'check.cert.plainHttp'); }

// Multi-ping: the statistics report with its code, or null when none came (errors: their texts).
export function multiPingRule(statistics, errors = []) {
  if (!statistics) return errors.length ? rule(Verdict.broken, 'check.ping.error', { reason: errors[0] }) : rule(Verdict.broken, 'check.noResult');
  const sent = +statistics[Sniff.packetSend] || 0;
  const received = +statistics[Sniff.packageReceived] || 0;
  const code = statistics[Key.code];
  if (code === Code.multiPingNothing || !received) return rule(Verdict.broken, 'check.ping.none', { sent });
  const avgMs = +statistics[Sniff.average] || 0;
  if (code === Code.multiPingSomeLost || received < sent) return rule(Verdict.look, 'check.ping.lost', { lost: sent - received, sent });
  if (avgMs > RTT_SLOW_MS) return rule(Verdict.look, 'check.ping.slow', { avgMs });
  return rule(Verdict.fine, 'check.ping.ok', { received, sent, avgMs });
}

function hopName(hop) { return hop.hosts.length ? hop.hosts.join(', ') : '???'; }

// mtr: the hops as the Route view keeps them (see mtrHop), in any order.
export function mtrRule(hopList, errors = []) {
  const hops = [...(hopList || [])].sort((a, b) => a.index - b.index);
  if (!hops.length) return errors.length ? rule(Verdict.broken, 'check.mtr.error', { reason: errors[0] }) : rule(Verdict.broken, 'check.mtr.noHops');
  const dest = hops.find((hop) => hop.dest && hop.hosts.length);
  if (!dest || dest.loss >= 100) {
    const last = [...hops].reverse().find((hop) => hop.hosts.length && hop.loss < 100);
    return last ? rule(Verdict.broken, 'check.mtr.endsAt', { hop: last.index, ip: hopName(last) })
      : rule(Verdict.broken, 'check.mtr.nothing', { hops: hops.length });
  }
  const path = hops.filter((hop) => hop.index <= dest.index);
  if (dest.loss > 0) {
    // Loss that a router shows and every hop after it keeps is the path's. A router losing
    // more than the destination only rate-limits its own replies: the loss does not start there.
    let first = path.length - 1;
    const carries = (h) => h.hosts.length && h.loss > 0 && h.loss <= dest.loss;
    while (first > 0 && carries(path[first - 1])) first -= 1;
    const start = path[first];
    const figures = { hop: start.index, ip: hopName(start), loss: percent(dest.loss, 1) };
    const verdict = dest.loss > LOSS_BAD_PCT ? Verdict.broken : Verdict.look;
    return start === dest ? rule(verdict, 'check.mtr.lossAtDest', figures) : rule(verdict, 'check.mtr.lossFrom', figures);
  }
  if (dest.avg > RTT_SLOW_MS) return rule(Verdict.look, 'check.mtr.slow', { hop: dest.index, avgMs: dest.avg });
  const quiet = path.filter((hop) => hop !== dest && hop.loss > 0).length;
  return quiet ? rule(Verdict.fine, 'check.mtr.okQuiet', { hops: dest.index, quiet, avgMs: dest.avg ?? 0 })
    : rule(Verdict.fine, 'check.mtr.ok', { hops: dest.index, avgMs: dest.avg ?? 0 });
}

// The whole check: the worst verdict, and how many steps had it.
export function overallRule(steps, stopped) {
  const rated = steps.filter((s) => s.verdict !== Verdict.skipped);
  const worst = rated.reduce((w, s) => (RANK[s.verdict] > RANK[w] ? s.verdict : w), Verdict.fine);
  const n = rated.filter((s) => s.verdict === worst).length;
  if (stopped) return rule(worst === Verdict.fine ? Verdict.look : worst, 'check.overall.stopped', { done: rated.length, total: steps.length });
  if (worst === Verdict.broken) return rule(worst, 'check.overall.broken', { n, total: steps.length });
  if (worst === Verdict.look) return rule(worst, 'check.overall.look', { n, total: steps.length });
  return rule(Verdict.fine, 'check.overall.fine', { total: steps.length });
}

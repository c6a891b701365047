// What several network views share: checking what the user typed, the route line of a probe
// run, the text of a failed probe or request.
import { Key, Sniff, Web, Code } from '../protocol.js';
import { t, tMaybe, codeText } from '../text.js';
import { reasonText } from '../reason_text.js';

const MAX_HOST = 253;
const LABEL = /^[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$/;

// A host name or address to probe: { host } or { error } (a text to show).
export function checkTarget(text) {
  const host = String(text || '').trim();
  if (!host) return { error: t('targetEmpty') };
  if (host.length > MAX_HOST) return { error: t('targetTooLong', { max: MAX_HOST }) };
  if (/^\[?[0-9A-Fa-f:.]+(%[\w.-]+)?\]?$/.test(host) && host.includes(':')) return { host: host.replace(/^\[|\]$/g, '') };
  const name = host.endsWith('.') ? host.slice(0, -1) : host;
  if (name.split('.').every((label) => LABEL.test(label))) return { host };
  return { error: t('targetInvalid') };
}

// An address to visit or check: bare names get https://; other schemes are refused, not rewritten.
export function checkUrl(text) {
  const raw = String(text || '').trim();
  if (!raw) return { error: t('urlEmpty') };
  const withScheme = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//.test(raw) ? raw : 'https://' + raw;
  let url;
  try { url = new URL(withScheme); } catch (e) { return { error: t('urlInvalid') }; }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return { error: t('urlScheme', { scheme: url.protocol.slice(0, -1) }) };
  if (!url.hostname || checkTarget(url.hostname.replace(/^\[|\]$/g, '')).error) return { error: t('urlInvalid') };
  return { url: withScheme };
}

// "From <local> to <remote>" of a probe run's first report; null for other reports.
export function routeText(payload, asked) {
  if (!payload || !(payload[Sniff.localInfo] || payload[Sniff.remoteInfo])) return null;
  const local = payload[Sniff.localInfo] || {};
  const remote = payload[Sniff.remoteInfo] || {};
  return t('route', {
    local: local[Sniff.ip] || '—',
    remote: [remote[Sniff.ip], remote[Sniff.domain]].filter(Boolean).join(' · ') || asked,
  });
}

// libcurl's own text in the reader's language where the page knows the code.
export function curlText(code, message) {
  const known = code ? tMaybe('curl.' + code) : null;
  if (known) return known;
  return message || codeText(Code.internal);
}

// The text of an "error" report. Sniffer codes are the probe library's own, not libcurl's: only
// web-service runs (`web`) have their codes translated.
export function reportErrorText(m, { web = false } = {}) {
  if (m[Key.code] === Code.timeout) return codeText(Code.timeout);
  const p = m[Key.payload] || {};
  const code = p[Web.curlErrCode];
  const description = reasonText(p[Sniff.reason], p[Web.curlErrMsg] || p[Sniff.des]);
  if (web && code) return curlText(code, description);
  if (description) return description;
  return m[Key.code] ? codeText(m[Key.code]) : codeText(Code.internal);
}

// The duration a run takes from its field: a value outside [min, max] is brought inside and
// written back, so the field says what runs. { seconds, note } (note: a text, or null).
export function durationOf(input, { min = 5, max = 600, fallback }) {
  const typed = parseInt(input.value, 10);
  const seconds = Number.isFinite(typed) ? Math.max(min, Math.min(max, typed)) : fallback;
  if (String(seconds) === String(input.value).trim()) return { seconds, note: null };
  input.value = String(seconds);
  return { seconds, note: t(Number.isFinite(typed) ? 'durationCorrected' : 'durationDefault', { seconds, min, max }) };
}

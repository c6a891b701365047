// Call quality: whether this computer can carry a call's media to the media server, over which
// transport (UDP straight, or a TURN relay over UDP, TCP or TLS), and how a voice call on that
// path would sound. The module measures and rates; this view puts it into words.
import { Key, Media, MediaPhase, MEDIA_DEFAULTS, Task, ExportMember } from '../protocol.js';
import { t, tMaybe, msUnit, num, percent } from '../text.js';
import {
  h, fill, card, field, stats, kv, table, banner, progressLine, runButtons, runForm, resultsRegion, targetInput, showRunEnd,
} from '../dom.js';
import { rttPlot } from '../plots.js';
import { checkTarget, reportErrorText } from './common.js';

const RELAY_OVER_TCP = ['turn-tcp', 'turn-tls'];
const BAND_TONE = { good: 'ok', fair: 'warn', poor: 'warn', bad: 'bad' };
const MAX_DURATION = 60;

// The server a person typed: '' is the account's own (no "servers" sent), else "host[:port]"
// with a port of 1–65535: { servers } (null for the account's) or { error }.
export function checkServer(text) {
  const typed = String(text || '').trim();
  if (!typed) return { servers: null };
  const bracketed = typed.match(/^\[([^\]]+)\](?::(\d+))?$/);
  const single = typed.match(/^([^:]+)(?::(\d+))?$/);
  const [host, port] = bracketed ? [bracketed[1], bracketed[2]] : single ? [single[1], single[2]] : [typed, undefined];
  const checked = checkTarget(host);
  if (checked.error) return { error: checked.error };
  if (port != null && (+port < 1 || +port > 65535)) return { error: t('media.portInvalid') };
  const shown = checked.host.includes(':') ? `[${checked.host}]` : checked.host;
  return { servers: [port != null ? `${shown}:${+port}` : shown] };
}

// The task's request from what was typed: { params, target } or { error }. The duration is
// kept within what the module accepts.
export function mediaRequest(serverText, durationText) {
  const checked = checkServer(serverText);
  if (checked.error) return checked;
  const seconds = Math.max(1, Math.min(MAX_DURATION, parseInt(durationText, 10) || MEDIA_DEFAULTS.duration));
  return {
    params: { [Media.duration]: seconds, ...(checked.servers ? { [Media.servers]: checked.servers } : {}) },
    target: checked.servers ? checked.servers[0] : null,
  };
}

// What a run has shown so far; every update folds into it and the export keeps it as it is.
export function mediaState() {
  return {
    attempts: [], samples: [], stats: null, quality: null, transport: null, server: '',
    mappedAddress: '', mappedPort: 0, relayedAddress: '', relayedPort: 0, final: false, settings: null,
  };
}

const bySeq = (a, b) => a.seq - b.seq;
function sample(s) {
  return { seq: +s[Media.seq] || 0, rtt: typeof s[Media.rtt] === 'number' ? s[Media.rtt] : null };
}
function paths(p) {
  return {
    transport: p[Media.transport] ?? null, server: p[Media.server] || '',
    mappedAddress: p[Media.mappedAddress] || '', mappedPort: p[Media.mappedPort] || 0,
    relayedAddress: p[Media.relayedAddress] || '', relayedPort: p[Media.relayedPort] || 0,
  };
}

// The state after one update's payload. Pure: the state handed in is not changed.
export function mediaUpdate(state, p) {
  const phase = p && p[Media.phase];
  if (phase === MediaPhase.attempt) return { ...state, attempts: [...state.attempts, p] };
  if (phase === MediaPhase.progress) {
    const fresh = Array.isArray(p[Media.samples]) ? p[Media.samples].map(sample) : [];
    return { ...state, ...paths(p), samples: [...state.samples, ...fresh].sort(bySeq), stats: p[Media.stats] || state.stats };
  }
  if (phase === MediaPhase.report) {
    return {
      ...state, ...paths(p), final: true,
      attempts: Array.isArray(p[Media.attempts]) ? p[Media.attempts] : state.attempts,
      stats: p[Media.stats] || state.stats, quality: p[Media.quality] || null,
      settings: { rate: p[Media.rate], duration: p[Media.duration], size: p[Media.size] },
    };
  }
  return state;
}

export function transportText(transport) {
  return transport ? tMaybe('media.transport.' + transport) || transport : t('media.transport.none');
}

// The one line a person reads first: { tone, headline, note } or null while measuring.
export function mediaVerdict(state) {
  if (!state.final) return null;
  if (!state.transport || !state.quality) return { tone: 'bad', headline: t('media.band.none'), note: null };
  const band = tMaybe('media.band.' + state.quality[Media.band]) || t('media.band.unknown');
  const tone = BAND_TONE[state.quality[Media.band]] || 'warn';
  if (RELAY_OVER_TCP.includes(state.transport)) {
    return { tone: tone === 'ok' ? 'warn' : tone, headline: t('media.fallbackTcp'), note: band };
  }
  return { tone, headline: band, note: null };
}

const address = (ip, port) => (ip ? `${ip.includes(':') ? `[${ip}]` : ip}${port ? ':' + port : ''}` : '');

// The path the media took: [label, value, mono] each.
export function mediaFacts(state) {
  const q = state.quality;
  const relayed = address(state.relayedAddress, state.relayedPort);
  return [
    [t('media.transport'), transportText(state.transport)],
    [t('media.server'), state.server, true],
    [t('media.publicAddress'), address(state.mappedAddress, state.mappedPort), true],
    relayed ? [t('media.relayedAddress'), relayed, true] : null,
    q ? [t('media.rating'), t('media.rMos', { r: num(q[Media.r], 1), mos: num(q[Media.mos], 2) })] : null,
  ].filter(Boolean);
}

// The figures: [label, text, tone].
export function mediaStats(state) {
  const s = state.stats;
  // A run that found no path measured nothing: zeros would read as a clean line.
  if (!s || (state.final && !state.transport)) return [];
  const loss = +s[Media.loss] || 0;
  const none = !s[Media.received];
  const time = (key) => (none ? '—' : msUnit(s[key]));
  return [
    [t('loss'), percent(loss, 1), loss > 0 ? 'bad' : null], [t('jitter'), time(Media.jitter)],
    [t('avg'), time(Media.rttAvg)], [t('min'), time(Media.rttMin)], [t('max'), time(Media.rttMax)],
    [t('sent'), num(s[Media.sent])], [t('received'), num(s[Media.received])],
    [t('media.late'), num(s[Media.late])], [t('media.reordered'), num(s[Media.reordered])],
    [t('media.duplicated'), num(s[Media.duplicated])],
  ];
}

// Why a transport did not carry the media, as a sentence with the server's error or the TLS
// text in brackets; '' when it did.
export function attemptReason(a) {
  if (a[Media.outcome] === 'answered') return '';
  const sentence = tMaybe('media.reason.' + a[Media.reason]) || tMaybe('media.outcome.' + a[Media.outcome] + '.why')
    || t('media.outcome.unknown.why');
  const extra = [a[Media.errorCode], a[Media.errorReason]].filter(Boolean).join(' ') || a[Media.detail] || '';
  return extra ? `${sentence.replace(/\.$/, '')} (${extra}).` : sentence;
}

// Each transport tried, in order: its outcome in words and why.
export function attemptRows(attempts) {
  return attempts.map((a) => ({
    transport: transportText(a[Media.transport]), server: a[Media.server] || '',
    outcome: tMaybe('media.outcome.' + a[Media.outcome]) || String(a[Media.outcome] ?? '—'), reason: attemptReason(a),
    tone: a[Media.outcome] === 'answered' ? 'ok' : 'bad',
  }));
}

export function attemptColumns() {
  return [{ label: t('media.transport') }, { label: t('media.server') }, { label: t('media.outcome') }, { label: t('media.reason') }];
}

// What a run shows below its status: verdict, figures, plot, path and transports.
export function mediaBlocks(state) {
  const verdict = mediaVerdict(state);
  const rows = attemptRows(state.attempts);
  return [
    verdict ? banner(verdict.tone, verdict.headline) : null,
    verdict && verdict.note ? h('p', { class: 'muted mt', text: verdict.note }) : null,
    state.stats ? stats(mediaStats(state)) : null,
    state.samples.length ? [h('h3', { class: 'mt', text: t('media.plot') }), rttPlot(state.samples.map((s) => s.rtt))] : null,
    state.transport != null || state.final ? [h('h3', { class: 'mt', text: t('media.path') }), kv(mediaFacts(state))] : null,
    rows.length ? [h('h3', { class: 'mt', text: t('media.tried') }), table(attemptColumns(), rows.map((r) => h('tr', {},
      h('td', { text: r.transport }), h('td', { class: 'mono addr', text: r.server }),
      h('td', {}, h('span', { class: 'pill ' + r.tone, text: r.outcome })), h('td', { text: r.reason }))))] : null,
    state.final && state.quality ? h('p', { class: 'muted small mt', text: t('media.estimate') }) : null,
  ];
}

export function createMediaView({ bridge, session, evidence }) {
  const server = targetInput('', t('media.serverHint'));
  const duration = h('input', { type: 'number', min: '1', max: String(MAX_DURATION), value: String(MEDIA_DEFAULTS.duration) });
  const progress = progressLine();
  const status = h('div');
  const output = h('div', { class: 'mt' });
  const actions = h('div');
  const buttons = runButtons(start);
  const results = resultsRegion(progress.el, status, output, actions);

  function start() {
    const request = mediaRequest(server.value, duration.value);
    if (request.error) { fill(status, banner('bad', request.error)); return; }
    if (buttons.busy) return;
    const seconds = request.params[Media.duration];
    let state = mediaState();
    const errors = [];
    fill(status); fill(output); fill(actions);
    const run = bridge.task(Task.media, request.params, {
      update(m) {
        state = mediaUpdate(state, m[Key.payload] || {});
        fill(output, mediaBlocks(state));
        progress.refresh();
      },
      error(m) { errors.push(reportErrorText(m)); fill(status, banner('bad', errors[errors.length - 1])); },
      end(reason, m) {
        showRunEnd({ buttons, progress, status }, reason, m);
        const target = request.target || state.server || t('media.accountServers');
        const record = { target, ...state, outcome: reason, code: m ? m[Key.code] ?? 0 : null, errors, endedAt: new Date().toISOString() };
        session.addRun(ExportMember.mediaPath, Task.media, record);
        if (reason !== 'fail') fill(actions, evidence(Task.media, record));
      },
    }, { timeout: (seconds + 60) * 1000 });
    session.remember(Task.media, request.target || t('media.accountServers'));
    buttons.running(run);
    progress.start(seconds, (elapsed) => t('media.progress', {
      elapsed: Math.min(elapsed, seconds), total: seconds,
      transport: state.transport == null ? t('media.trying') : transportText(state.transport),
      received: state.samples.filter((s) => s.rtt != null).length, sent: state.samples.length,
    }));
  }
  const el = card(t('media.title'), t('media.lead'),
    runForm(start, buttons, results, field(t('media.serverLabel'), server, true), field(t('media.duration'), duration)),
    results);
  return { el, show() {} };
}

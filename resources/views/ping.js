// Ping and multi-ping: every reply as it arrives, or the statistics of four pings.
import { Key, Sniff, ProbeStatus, Code, Task, ExportMember, PortState } from '../protocol.js';
import { t, ms, msUnit, num, percent } from '../text.js';
import { h, fill, card, field, segmented, stats, table, banner, progressLine, runButtons, runForm, resultsRegion, targetInput, showRunEnd } from '../dom.js';
import { rttPlot } from '../plots.js';
import { checkTarget, routeText, reportErrorText, durationOf } from './common.js';
import { reasonText } from '../reason_text.js';
import { probeControls, protocolLabel, portStateText } from './probe_options.js';

// One ping report as a row: rtt is null when no reply came.
export function pingReply(p, seq) {
  const status = p[Sniff.status] ?? ProbeStatus.reply;
  const answered = status === ProbeStatus.reply && (p[Sniff.rtt] > 0 || Boolean(p[Sniff.ip]));
  return {
    seq, ip: p[Sniff.ip] || '', ttl: p[Sniff.ttl] || null, rtt: answered ? +p[Sniff.rtt] : null, note: reasonText(p[Sniff.reason], p[Sniff.des]) || '',
    protocol: p[Sniff.protocol] || null, port: p[Sniff.port] || null, portState: p[Sniff.portState] || null,
  };
}

// A reply's status as its row says it: the port's state for a tcp reply, else OK or why not.
export function replyStatus(r) {
  if (r.rtt == null) return { tone: 'bad', text: r.note || t('noReply') };
  const state = portStateText(r.portState, r.port);
  return { tone: r.portState === PortState.closed ? 'warn' : 'ok', text: state || t('ok') };
}

function statsOf(sent, received, lossPct, best, avg, worst) {
  const none = !received;
  return [
    [t('sent'), num(sent)], [t('received'), num(received)],
    [t('loss'), percent(lossPct), lossPct > 0 ? 'bad' : null],
    [t('min'), none ? '—' : msUnit(best)], [t('avg'), none ? '—' : msUnit(avg)], [t('max'), none ? '—' : msUnit(worst)],
  ];
}

// The statistics of the replies so far: [label, text, tone].
export function pingStats(replies) {
  const rtts = replies.filter((r) => r.rtt != null).map((r) => r.rtt);
  const lossPct = replies.length ? Math.round((100 * (replies.length - rtts.length)) / replies.length) : 0;
  const none = !rtts.length;
  return statsOf(replies.length, rtts.length, lossPct, none ? null : rtts.reduce((a, b) => Math.min(a, b)),
    none ? null : rtts.reduce((a, b) => a + b, 0) / rtts.length, none ? null : rtts.reduce((a, b) => Math.max(a, b)));
}

// A multi-ping report: its verdict and statistics.
export function multiPingReport(m) {
  const p = m[Key.payload] || {};
  const code = m[Key.code];
  const verdict = code === Code.multiPingNothing ? ['bad', t('multiFailed')]
    : code === Code.multiPingSomeLost ? ['warn', t('multiPartly')] : ['ok', t('multiOk')];
  const how = protocolLabel(p);
  return {
    tone: verdict[0], headline: verdict[1],
    stats: [...statsOf(p[Sniff.packetSend], p[Sniff.packageReceived], +p[Sniff.packageLost] || 0,
      p[Sniff.minimum], p[Sniff.average], p[Sniff.maximum]), how ? [t('probe.protocol'), how] : null].filter(Boolean),
  };
}

export function replyColumns() {
  return [{ label: t('seq'), num: true }, { label: t('from') }, { label: t('ttl'), num: true },
    { label: t('timeMs'), num: true }, { label: t('status') }];
}

// The newest replies the plot draws: a run of the longest duration fits.
const MAX_PLOTTED = 1000;

// What a ping run shows below its status: the multi-ping statistics, or each reply's figures,
// plot and row (the newest 200).
export function pingBlocks(replies, report) {
  const body = [];
  if (report) body.push(stats(report.stats));
  if (!replies.length) return body;
  body.push(stats(pingStats(replies)), h('h3', { class: 'mt', text: t('rttPlot') }),
    rttPlot(replies.slice(-MAX_PLOTTED).map((r) => r.rtt)),
    h('h3', { class: 'mt', text: t('replies') }), table(replyColumns(),
      replies.slice(-200).map((r) => h('tr', { class: r.rtt == null ? 'lossy' : null },
        h('td', { class: 'num', text: num(r.seq) }), h('td', { class: 'mono', text: r.ip || '—' }),
        h('td', { class: 'num', text: num(r.ttl) }), h('td', { class: 'num', text: ms(r.rtt) }),
        h('td', {}, h('span', { class: 'pill ' + replyStatus(r).tone, text: replyStatus(r).text })))),
      { maxHeight: 260 }));
  return body;
}

export function createPingView({ bridge, session, evidence }) {
  let mode = Task.ping;
  const target = targetInput('127.0.0.1');
  const duration = h('input', { type: 'number', min: '5', max: '600', value: '10' });
  const durationField = field(t('duration'), duration);
  const progress = progressLine();
  const status = h('div');
  const routeLine = h('p', { class: 'muted small' });
  const output = h('div', { class: 'mt' });
  const actions = h('div');
  const buttons = runButtons(start);
  const probe = probeControls();
  const modes = segmented([[Task.ping, t('modePing')], [Task.multiPing, t('modeMulti')]], mode, (v) => {
    mode = v; durationField.hidden = v !== Task.ping;
  });
  const results = resultsRegion(progress.el, routeLine, status, output, actions);

  function start() {
    const checked = checkTarget(target.value);
    if (checked.error) { fill(status, banner('bad', checked.error)); return; }
    const how = probe.read();
    if (how.error) { fill(status, banner('bad', how.error)); return; }
    if (buttons.busy) return;
    const host = checked.host;
    const kind = mode;
    const label = protocolLabel(how.params);
    const { seconds, note } = kind === Task.ping ? durationOf(duration, { fallback: 10 }) : { seconds: 10, note: null };
    const replies = [];
    const errors = [];
    let report = null;
    let statistics = null;
    fill(status, note ? banner('info', note) : null); fill(routeLine); fill(output); fill(actions);
    const render = () => {
      fill(output, pingBlocks(replies, report));
      const box = output.querySelector('.table-wrap');
      if (box) box.scrollTop = box.scrollHeight;
    };
    const run = bridge.task(kind, { [Key.url]: host, [Key.consistTime]: seconds, ...how.params }, {
      update(m) {
        const p = m[Key.payload] || {};
        const route = routeText(p, host);
        if (route) { fill(routeLine, `${route} · ${label}`); return; }
        if (kind === Task.multiPing) {
          report = multiPingReport(m);
          statistics = { ...p, [Key.code]: m[Key.code] ?? 0 };
          fill(status, banner(report.tone, report.headline));
        } else {
          replies.push(pingReply(p, replies.length + 1));
        }
        render();
        progress.refresh();
      },
      error(m) { errors.push(reportErrorText(m)); fill(status, banner('bad', errors[errors.length - 1])); },
      end(reason, m) {
        showRunEnd({ buttons, progress, status }, reason, m);
        const record = {
          target: host, ...how.params, outcome: reason, code: m ? m[Key.code] ?? 0 : null, replies,
          statistics, errors, endedAt: new Date().toISOString(),
        };
        session.addRun(ExportMember.pingTest, kind, record);
        fill(actions, evidence(kind, record));
      },
    }, { timeout: (seconds + 30) * 1000 });
    session.remember(kind, host);
    buttons.running(run);
    const total = kind === Task.ping ? seconds : 4;
    // Multi-ping reports its figures as a whole, not reply by reply.
    const counts = () => (kind === Task.multiPing
      ? { sent: num((statistics || {})[Sniff.packetSend] ?? 0), received: num((statistics || {})[Sniff.packageReceived] ?? 0) }
      : { sent: replies.length, received: replies.filter((r) => r.rtt != null).length });
    progress.start(total, (elapsed) => t('progress', { elapsed: Math.min(elapsed, total), total, ...counts() }));
  }
  const el = card(t('pingTitle'), t('pingLead'),
    runForm(start, buttons, results, field(t('target'), target, true), durationField,
      h('div', { class: 'field' }, h('span', { text: '\u00a0' }), modes), probe.els),
    results);
  return { el, show() {} };
}

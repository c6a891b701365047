// mtr and traceroute: the path to the target, hop by hop.
import { Key, Sniff, ProbeStatus, Task, ExportMember, PortState } from '../protocol.js';
import { t, ms, num, percent } from '../text.js';
import { h, fill, card, field, segmented, table, MAX_ROWS, banner, progressLine, runButtons, runForm, resultsRegion, targetInput, showRunEnd } from '../dom.js';
import { hopPlot } from '../plots.js';
import { checkTarget, routeText, reportErrorText, durationOf } from './common.js';
import { reasonText } from '../reason_text.js';
import { probeControls, protocolLabel, portStateText } from './probe_options.js';

// Shown for a hop that never answered.
export const SILENT_HOST = '???';

// A router that answers a probe with an ICMP error (time exceeded, unreachable) has answered:
// it has an address and an RTT. Only a timeout or a probe never sent is no answer.
export function hopAnswered(status, hasAddress) {
  return hasAddress && status !== ProbeStatus.timeout && status !== ProbeStatus.sendFailed;
}

function positive(value) { return value > 0 ? +value : null; }

// What a hop record adds to its address: its reverse name (kept from an earlier record of the
// hop when this one has none, as mtr names a hop once) and, at a tcp destination, the port's state.
function hopExtras(p, previous) {
  return {
    name: p[Sniff.name] || (previous && previous.name) || '',
    portState: p[Sniff.portState] || (previous && previous.portState) || null,
    port: p[Sniff.port] || null,
  };
}

export function trHop(p) {
  const ip = p[Sniff.ip] || '';
  const answered = hopAnswered(p[Sniff.status] ?? ProbeStatus.reply, Boolean(ip));
  const rtt = answered ? +p[Sniff.rtt] : null;
  return {
    index: p[Sniff.index], hosts: ip ? [ip] : [], dest: Boolean(p[Sniff.isDest]), loss: answered ? 0 : 100,
    sent: 1, last: rtt, avg: rtt, best: rtt, worst: rtt, jitter: null, worstJitter: null, stdev: null,
    note: answered ? '' : reasonText(p[Sniff.reason], p[Sniff.des]) || '', ...hopExtras(p, null),
  };
}

// One mtr hop. The report carries running statistics; the latest RTT is the mean of the
// replies that arrived since the previous report of this hop.
export function mtrHop(p, previous) {
  const sent = p[Sniff.send] || 0;
  const loss = +p[Sniff.lose] || 0;
  const received = Math.round(sent * (1 - loss / 100));
  const hosts = p[Sniff.ipList] || [];
  const base = {
    index: p[Sniff.index], hosts, dest: Boolean(p[Sniff.isDest]), loss, sent, received, note: reasonText(p[Sniff.reason], p[Sniff.des]) || '',
    ...hopExtras(p, previous),
  };
  if (loss >= 100 || !hosts.length) {
    return { ...base, last: null, avg: null, best: null, worst: null, jitter: null, worstJitter: null, stdev: null };
  }
  const avg = positive(p[Sniff.avgRtt]);
  let last = previous ? previous.last : null;
  if (avg != null) {
    const before = previous ? previous.received : 0;
    last = received > before && previous && previous.avg != null
      ? (avg * received - previous.avg * before) / (received - before) : avg;
  }
  return {
    ...base, last, avg, best: positive(p[Sniff.bestRtt]), worst: positive(p[Sniff.worstRtt]),
    jitter: p[Sniff.jitterLast] ?? null, worstJitter: p[Sniff.jitterWorst] ?? null, stdev: p[Sniff.stdDev] ?? null,
  };
}

export function hopColumns(kind) {
  const columns = [{ label: t('hop'), num: true }, { label: t('host') }, { label: t('lossPct'), num: true },
    { label: t('sent'), num: true }, { label: t('lastMs'), num: true }, { label: t('avgMs'), num: true },
    { label: t('bestMs'), num: true }, { label: t('worstMs'), num: true }];
  if (kind === Task.mtr) {
    columns.push({ label: t('jitterMs'), num: true }, { label: t('worstJitterMs'), num: true }, { label: t('stdevMs'), num: true });
  }
  return columns;
}

// A hop as its table row says it; `lossy` rows are highlighted.
export function hopCells(hop, kind) {
  const cells = [num(hop.index), hop.hosts.length ? hop.hosts.join(', ') : SILENT_HOST,
    percent(hop.loss, 1), num(hop.sent), ms(hop.last), ms(hop.avg), ms(hop.best), ms(hop.worst)];
  if (kind === Task.mtr) cells.push(ms(hop.jitter), ms(hop.worstJitter), ms(hop.stdev));
  return {
    cells, lossy: hop.loss > 0, silent: !hop.hosts.length, dest: hop.dest, note: hop.note, name: hop.name || '',
    portState: portStateText(hop.portState, hop.port),
  };
}

// The destination's mark: its port's state for tcp, else a tick.
function destMark(row, hop) {
  if (!row.dest) return null;
  if (!row.portState) return h('span', { class: 'pill info dest', text: '✓' });
  return h('span', { class: 'pill dest ' + (hop.portState === PortState.open ? 'ok' : 'warn'), text: row.portState });
}

// A route's hop table and latency plot, hops in TTL order.
export function hopBlocks(hops, kind) {
  const list = [...hops].sort((a, b) => a.index - b.index);
  return [table(hopColumns(kind), (hop) => {
    const row = hopCells(hop, kind);
    return h('tr', { class: row.lossy ? 'lossy' : null, title: row.note || null },
      row.cells.map((text, i) => h('td', { class: i === 1 ? 'mono host' : 'num' }, text,
        i === 1 ? destMark(row, hop) : null, i === 1 && row.name ? h('span', { class: 'hop-name', text: row.name }) : null)));
  }, { items: list }), list.length ? [h('h3', { class: 'mt', text: t('hopPlot') }), hopPlot(list.slice(0, MAX_ROWS))] : null];
}

export function createRouteView({ bridge, session, evidence }) {
  let mode = Task.mtr;
  const target = targetInput('127.0.0.1');
  const duration = h('input', { type: 'number', min: '5', max: '600', value: '20' });
  const progress = progressLine();
  const status = h('div');
  const routeLine = h('p', { class: 'muted small' });
  const output = h('div', { class: 'mt' });
  const actions = h('div');
  const results = resultsRegion(progress.el, routeLine, status, output, actions);
  const buttons = runButtons(start);
  const modes = segmented([[Task.mtr, t('modeMtr')], [Task.tr, t('modeTr')]], mode, (v) => { mode = v; });
  const probe = probeControls({ withNames: true });

  function start() {
    const checked = checkTarget(target.value);
    if (checked.error) { fill(status, banner('bad', checked.error)); return; }
    const how = probe.read();
    if (how.error) { fill(status, banner('bad', how.error)); return; }
    if (buttons.busy) return;
    const host = checked.host;
    const kind = mode;
    let local = '';
    const startedAt = new Date().toISOString();
    const { seconds, note } = durationOf(duration, { fallback: 20 });
    const hops = new Map();
    const errors = [];
    fill(status, note ? banner('info', note) : null); fill(routeLine); fill(output); fill(actions);
    const render = () => {
      fill(output, hopBlocks(hops.values(), kind));
    };
    const run = bridge.task(kind, { [Key.url]: host, [Key.consistTime]: seconds, ...how.params }, {
      update(m) {
        const p = m[Key.payload] || {};
        const route = routeText(p, host);
        if (route) {
          local = (p[Sniff.localInfo] || {})[Sniff.ip] || '';
          fill(routeLine, `${route} · ${protocolLabel(how.params)}`);
          return;
        }
        const index = p[Sniff.index] || hops.size + 1;
        hops.set(index, kind === Task.mtr ? mtrHop(p, hops.get(index)) : trHop(p));
        render();
        progress.refresh();
      },
      error(m) { errors.push(reportErrorText(m)); fill(status, banner('bad', errors[errors.length - 1])); },
      end(reason, m) {
        showRunEnd({ buttons, progress, status }, reason, m);
        const record = {
          target: host, ...how.params, local, outcome: reason, hops: [...hops.values()], errors, startedAt,
          endedAt: new Date().toISOString(),
        };
        session.addRun(ExportMember.advancedTest, kind, record);
        fill(actions, evidence(kind, record));
      },
    }, { timeout: (seconds + 60) * 1000 });
    session.remember(kind, host);
    buttons.running(run);
    progress.start(seconds, (elapsed) => t('progressRoute', { elapsed: Math.min(elapsed, seconds), total: seconds, hops: hops.size }));
  }
  const el = card(t('routeTitle'), t('routeLead'),
    runForm(start, buttons, results, field(t('target'), target, true), field(t('duration'), duration),
      h('div', { class: 'field' }, h('span', { text: '\u00a0' }), modes), probe.els),
    results);
  return { el, show() {} };
}

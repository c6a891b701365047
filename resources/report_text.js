// Results as plain text a person pastes into a ticket: a heading, then aligned columns (as a
// route report does) or aligned "label: value" lines (as a curl timing summary does), in the
// reader's language. Built on the views' own pure functions, so the text says what the view says.
import { Task, Key } from './protocol.js';
import { t, msUnit, num, dateTime, codeText } from './text.js';
import { replyColumns, pingStats, multiPingReport, replyStatus } from './views/ping.js';
import { SILENT_HOST } from './views/route.js';
import { protocolLabel, portStateText } from './views/probe_options.js';
import { mediaVerdict, mediaFacts, mediaStats, attemptRows, attemptColumns } from './views/media.js';
import { httpReport } from './views/http.js';
import { certReport } from './views/cert.js';
import { checkRows, checkHeadline } from './check_words.js';

const GAP = '  ';

// Rows of cells in columns, numbers right-aligned; trailing blanks trimmed.
export function columnsText(columns, rows) {
  const widths = columns.map((c, i) => Math.max(c.label.length, ...rows.map((r) => String(r[i]).length)));
  const line = (cells) => cells.map((cell, i) => (columns[i].num ? String(cell).padStart(widths[i])
    : String(cell).padEnd(widths[i]))).join(GAP).trimEnd();
  return [line(columns.map((c) => c.label)), ...rows.map(line)].join('\n');
}

// "label: value" pairs with the values in one column; a missing value is "—".
export function pairsText(pairs) {
  const shown = pairs.filter(Boolean);
  const width = Math.max(0, ...shown.map(([label]) => label.length + 1));
  return shown.map(([label, value]) => `${(label + ':').padEnd(width)} ${value == null || value === '' ? '—' : value}`)
    .join('\n');
}

function heading(kind, target, at) { return `${t('report.' + kind)}: ${target}\n${t('report.at')}: ${dateTime(at)}`; }
// The target with how it was probed, when the run says ("127.0.0.1 · TCP port 443").
function probed(run) { return [run.target, protocolLabel(run)].filter(Boolean).join(' · '); }
function block(...parts) { return parts.filter(Boolean).join('\n\n') + '\n'; }

// Ping: every reply, then the statistics. run: { target, endedAt, replies } as the view keeps it.
export function pingText(run) {
  const rows = run.replies.map((r) => [num(r.seq), r.ip || '—', num(r.ttl), r.rtt == null ? '—' : msUnit(r.rtt),
    replyStatus(r).text]);
  const columns = replyColumns().map((c, i) => (i === 3 ? { ...c, label: t('time') } : c));
  return block(heading(Task.ping, probed(run), run.endedAt), rows.length ? columnsText(columns, rows) : t('report.noReplies'),
    pairsText(pingStats(run.replies).map(([label, value]) => [label, value])));
}

// Multi-ping: its verdict and statistics. run.statistics is the module's last report, with its code.
export function multiPingText(run) {
  if (!run.statistics) return block(heading(Task.multiPing, probed(run), run.endedAt), t('report.noReplies'));
  const report = multiPingReport({ [Key.code]: run.statistics[Key.code], [Key.payload]: run.statistics });
  return block(heading(Task.multiPing, probed(run), run.endedAt), report.headline,
    pairsText(report.stats.map(([label, value]) => [label, value])));
}

// mtr's report columns: header, width, and whether a figure is cut to five characters (as mtr
// prints a four-digit time as "1523.").
const MTR_FIELDS = [['Loss%', 6], ['Snt', 6], ['Last', 7, true], ['Avg', 6, true], ['Best', 6, true], ['Wrst', 6, true], ['StDev', 6]];
const MTR_HOST_WIDTH = 33;

function mtrFigure(value, width, cut) {
  const text = (Number.isFinite(value) ? value : 0).toFixed(1);
  return (cut ? text.slice(0, 5) : text).padStart(width);
}
function mtrLoss(loss) { return `${(+loss || 0).toFixed(1)}%`.slice(0, 5).padStart(6); }
// A hop as mtr names it: its name when it has one, else its address; ??? when silent.
function mtrHost(hop, i = 0) {
  if (!hop.hosts.length) return SILENT_HOST;
  return i === 0 && hop.name ? hop.name : hop.hosts[i];
}

// The hops as `mtr --report` lays them out (figures in its own fixed format, whatever the
// reader's language), so the text reads next to mtr's own. A wide name widens the column, as
// --report-wide does, rather than being cut.
export function mtrReportLines(hops, local, startedAt) {
  const list = [...hops].sort((a, b) => a.index - b.index);
  const hostPart = (hop) => `${String(hop.index).padStart(3)}.|-- ${mtrHost(hop)}`;
  const width = Math.max(MTR_HOST_WIDTH, ...list.map((hop) => hostPart(hop).length + 1));
  const head = `HOST: ${local || '—'}`.padEnd(width) + MTR_FIELDS.map(([label, w]) => label.padStart(w)).join('');
  const lines = startedAt ? [`Start: ${String(startedAt).replace(/\.\d+Z$/, '+0000').replace(/Z$/, '+0000')}`, head] : [head];
  for (const hop of list) {
    const [, , last, avg, best, worst] = MTR_FIELDS;
    lines.push(hostPart(hop).padEnd(width) + mtrLoss(hop.loss) + String(hop.sent ?? 0).padStart(6)
      + [[hop.last, last], [hop.avg, avg], [hop.best, best], [hop.worst, worst]].map(([v, [, w, cut]]) => mtrFigure(v, w, cut)).join('')
      + mtrFigure(hop.stdev ?? (hop.avg != null ? 0 : null), 6, false));
    for (let i = 1; i < hop.hosts.length; i += 1) lines.push(`    |  \`|-- ${hop.hosts[i]}`);
  }
  return lines.join('\n');
}

// mtr and traceroute: the hops as mtr's report prints them, then the destination port's state.
export function routeText(run) {
  const dest = run.hops.find((hop) => hop.dest && hop.portState);
  return block(heading(run.kind, probed(run), run.endedAt),
    run.hops.length ? mtrReportLines(run.hops, run.local, run.startedAt) : t('report.noHops'),
    dest ? pairsText([[t('probe.destination'), portStateText(dest.portState, dest.port)]]) : null);
}

// An HTTP visit: verdict, what the connection was, then each phase and the total in one column.
export function httpText(run) {
  const heads = heading(Task.webservice, run.url, run.endedAt);
  if (!run.result) return block(heads, t('report.noResult'));
  const report = httpReport({ [Key.code]: run.code, [Key.payload]: run.result }, run.url);
  const timing = [...report.phases.map(([phase, v]) => [t('phase.' + phase), msUnit(v)]),
    report.total != null ? [t('total'), msUnit(report.total)] : null].filter(Boolean);
  const width = Math.max(0, ...timing.map(([, v]) => v.length));
  return block(heads, report.headline, pairsText(report.facts),
    timing.length ? pairsText(timing.map(([label, v]) => [label, v.padStart(width)])) : null);
}

// A certificate check: verdict, then what the certificate says.
export function certText(run) {
  const heads = heading(Task.cert, run.url, run.endedAt);
  if (!run.result) return block(heads, t('report.noResult'));
  const report = certReport({ [Key.code]: run.code, [Key.payload]: run.result }, Date.parse(run.endedAt));
  return block(heads, report.headline, report.info ? pairsText([...report.facts, ...report.keyFacts]) : null);
}

// The connection check: one aligned line per step (step, verdict, finding and what to do), then
// the headline.
export function checkText(run) {
  const columns = [{ label: t('check.col.step') }, { label: t('check.col.verdict') }, { label: t('check.col.finding') }];
  const rows = checkRows(run).map((r) => [r.label, r.verdict ? t('check.verdict.' + r.verdict) : '—',
    r.advice ? `${r.sentence} ${r.advice}` : r.sentence]);
  const headline = checkHeadline(run);
  return block(heading('check', run.target, run.endedAt), columnsText(columns, rows),
    headline ? pairsText([[t('check.overall'), headline.text], headline.advice ? [t('checkAdvice'), headline.advice] : null]) : null);
}

// Call quality: verdict, path, figures, each transport tried, and what R and MOS are.
export function mediaText(run) {
  const verdict = mediaVerdict(run);
  const rows = attemptRows(run.attempts);
  return block(heading(Task.media, run.target, run.endedAt),
    verdict ? [verdict.headline, verdict.note].filter(Boolean).join('\n') : run.outcome === 'fail' ? codeText(run.code) : t('media.noReport'),
    pairsText([...mediaFacts(run), ...mediaStats(run)].map(([label, value]) => [label, value])),
    rows.length ? columnsText(attemptColumns(), rows.map((r) => [r.transport, r.server, r.outcome, r.reason])) : null,
    run.quality ? t('media.estimate') : null);
}

// The text report of a run of `kind` (a task type, or 'http' / 'cert' / 'check' as the views record them).
export function reportText(kind, run) {
  if (kind === Task.ping) return pingText(run);
  if (kind === Task.multiPing) return multiPingText(run);
  if (kind === Task.mtr || kind === Task.tr) return routeText({ ...run, kind });
  if (kind === 'http') return httpText(run);
  if (kind === 'check') return checkText(run);
  if (kind === Task.media) return mediaText(run);
  return certText(run);
}

// A file name for a run's JSON: kind, target and time, nothing a file system minds.
export function reportFileName(kind, target, at) {
  const stamp = String(at || '').replace(/\.\d+Z$/, 'Z').replace(/[^0-9TZ]/g, '');
  return `korvo-${kind}-${String(target || 'result').replace(/^\w+:\/\//, '')}-${stamp}`.replace(/[^\w.-]+/g, '_').slice(0, 120) + '.json';
}

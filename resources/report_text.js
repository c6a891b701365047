// Results as plain text a person pastes into a ticket: a heading, then aligned columns (as a
// route report does) or aligned "label: value" lines (as a curl timing summary does), in the
// reader's language. Built on the views' own pure functions, so the text says what the view says.
import { Task, Key } from './protocol.js';
import { t, msUnit, num, dateTime } from './text.js';
import { replyColumns, pingStats, multiPingReport } from './views/ping.js';
import { hopColumns, hopCells } from './views/route.js';
import { httpReport } from './views/http.js';
import { certReport } from './views/cert.js';
import { stepLabel } from './views/check.js';
import { sentence } from './check_rules.js';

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
function block(...parts) { return parts.filter(Boolean).join('\n\n') + '\n'; }

// Ping: every reply, then the statistics. run: { target, endedAt, replies } as the view keeps it.
export function pingText(run) {
  const rows = run.replies.map((r) => [num(r.seq), r.ip || '—', num(r.ttl), r.rtt == null ? '—' : msUnit(r.rtt),
    r.rtt == null ? r.note || t('noReply') : t('ok')]);
  const columns = replyColumns().map((c, i) => (i === 3 ? { ...c, label: t('time') } : c));
  return block(heading(Task.ping, run.target, run.endedAt), rows.length ? columnsText(columns, rows) : t('report.noReplies'),
    pairsText(pingStats(run.replies).map(([label, value]) => [label, value])));
}

// Multi-ping: its verdict and statistics. run.statistics is the module's last report, with its code.
export function multiPingText(run) {
  if (!run.statistics) return block(heading(Task.multiPing, run.target, run.endedAt), t('report.noReplies'));
  const report = multiPingReport({ [Key.code]: run.statistics[Key.code], [Key.payload]: run.statistics });
  return block(heading(Task.multiPing, run.target, run.endedAt), report.headline,
    pairsText(report.stats.map(([label, value]) => [label, value])));
}

// mtr and traceroute: one line per hop, as the table shows it.
export function routeText(run) {
  const hops = [...run.hops].sort((a, b) => a.index - b.index);
  return block(heading(run.kind, run.target, run.endedAt),
    hops.length ? columnsText(hopColumns(run.kind), hops.map((hop) => hopCells(hop, run.kind).cells)) : t('report.noHops'));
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

// The connection check: one aligned line per step (step, verdict, finding), then the sum.
export function checkText(run) {
  const columns = [{ label: t('check.col.step') }, { label: t('check.col.verdict') }, { label: t('check.col.finding') }];
  const rows = run.steps.map((s) => [stepLabel(s), t('check.verdict.' + s.verdict), sentence(s)]);
  return block(heading('check', run.target, run.endedAt), columnsText(columns, rows),
    pairsText([[t('check.overall'), sentence(run.overall)]]));
}

// The text report of a run of `kind` (a task type, or 'http' / 'cert' / 'check' as the views record them).
export function reportText(kind, run) {
  if (kind === Task.ping) return pingText(run);
  if (kind === Task.multiPing) return multiPingText(run);
  if (kind === Task.mtr || kind === Task.tr) return routeText({ ...run, kind });
  if (kind === 'http') return httpText(run);
  if (kind === 'check') return checkText(run);
  return certText(run);
}

// A file name for a run's JSON: kind, target and time, nothing a file system minds.
export function reportFileName(kind, target, at) {
  const stamp = String(at || '').replace(/\.\d+Z$/, 'Z').replace(/[^0-9TZ]/g, '');
  return `korvo-${kind}-${String(target || 'result').replace(/^\w+:\/\//, '')}-${stamp}`.replace(/[^\w.-]+/g, '_').slice(0, 120) + '.json';
}

// "Check my connection": adapters, an HTTP visit, the certificate, multi-ping and mtr against the
// account's service addresses, one after another, each summed up in one line.
import { Key, Command, Task, ExportMember, MsgType, Sniff, Web } from '../protocol.js';
import { t, failureText } from '../text.js';
import { h, fill, card, field, table, banner, progressLine, runButtons, runForm, resultsRegion, targetInput } from '../dom.js';
import { checkUrl, reportErrorText, routeText } from './common.js';
import { mtrHop } from './route.js';
import {
  Verdict, MTR_ROUNDS, adaptersRule, httpRule, certRule, plainHttpRule, multiPingRule, mtrRule, overallRule,
  checkTargets, hostOf, sentence,
} from '../check_rules.js';

const TONE = { fine: 'ok', look: 'warn', broken: 'bad', skipped: '' };
const MULTI_PING_SECONDS = 4;

// The steps of a check of `targets` (URLs), in the order they run.
export function checkPlan(targets) {
  return [{ step: 'adapters', target: '' },
    ...targets.flatMap((url) => ['http', 'cert', 'ping', 'mtr'].map((step) => ({ step, target: url })))];
}

// A step's name as the list and the text report say it; the host where the check has several.
export function stepLabel(s) {
  const label = t('check.step.' + s.step);
  return s.target ? `${label} · ${hostOf(s.target)}` : label;
}

// The check's table; the step at `running` shows as running.
export function checkTable(steps, running = -1) {
  return table(
    [{ label: t('check.col.step') }, { label: t('check.col.verdict') }, { label: t('check.col.finding') }],
    steps.map((s, i) => h('tr', { 'data-step': s.step, 'data-verdict': i === running ? 'running' : s.verdict },
      h('td', { class: 'check-step' }, h('b', { text: stepLabel(s) })),
      h('td', {}, h('span', { class: 'pill ' + (i === running ? 'info' : TONE[s.verdict]),
        text: t(i === running ? 'check.verdict.running' : 'check.verdict.' + s.verdict) })),
      h('td', { text: i === running ? t('check.running') : sentence(s) }))));
}
// A finished check as kept in the export: its overall line and its table.
export function checkBlocks(record) {
  return [banner(TONE[record.overall.verdict] || 'warn', sentence(record.overall)), h('div', { class: 'mt' }, checkTable(record.steps))];
}

function lastReport(updates) {
  return [...updates].reverse().find((m) => !routeText(m[Key.payload], '')) || null;
}

// What one finished task says: the step's rule and the raw result kept for the export.
function judge(s, outcome, now) {
  const { reason, m, updates, errors } = outcome;
  if (reason === 'fail') {
    return { ...s, verdict: Verdict.broken, key: 'check.failed', figures: { code: m && m[Key.code] != null ? m[Key.code] : '?' }, result: null };
  }
  const last = lastReport(updates);
  const kept = (rated, result) => ({ ...s, ...rated, result });
  if (s.step === 'adapters') {
    const payload = (updates.find((u) => u[Key.payload]) || {})[Key.payload] || null;
    return kept(adaptersRule(payload), payload);
  }
  if (s.step === 'http') return kept(httpRule(last), last ? { code: last[Key.code] || 0, ...last[Key.payload] } : null);
  if (s.step === 'cert') return kept(certRule(last, hostOf(s.target), now), last ? { code: last[Key.code] || 0, ...last[Key.payload] } : null);
  if (s.step === 'ping') {
    const statistics = last && last[Key.msgType] !== MsgType.error ? { ...last[Key.payload], [Key.code]: last[Key.code] ?? 0 } : null;
    return kept(multiPingRule(statistics, errors), statistics);
  }
  const hops = new Map();
  for (const u of updates) {
    const p = u[Key.payload] || {};
    if (p[Sniff.index] != null) hops.set(p[Sniff.index], mtrHop(p, hops.get(p[Sniff.index])));
  }
  return kept(mtrRule([...hops.values()], errors), [...hops.values()]);
}

// Runs the check through `bridge`; onChange(steps, running index) after every step. A failed
// step is judged and the next one runs; a stop or a lost connection ends the check there.
// Answers { handle (for the Stop button), done: Promise of the record kept for the export }.
export function runCheck({ bridge, targets, onChange = () => {}, now = () => Date.now() }) {
  const steps = checkPlan(targets).map((s) => ({ ...s, verdict: Verdict.skipped, key: 'check.waiting', figures: {} }));
  let current = null;
  let stopped = false;
  let lost = false;
  const task = (type, params, timeout) => new Promise((resolve) => {
    const updates = [];
    const errors = [];
    current = bridge.task(type, params, {
      update: (m) => updates.push(m),
      error: (m) => { updates.push(m); errors.push(reportErrorText(m, { web: type === Task.webservice || type === Task.cert })); },
      end: (reason, m) => resolve({ reason, m, updates, errors }),
    }, { timeout });
  });
  const runOne = (s) => {
    const host = hostOf(s.target);
    if (s.step === 'adapters') return task(Task.networkInfo, {}, 30000);
    if (s.step === 'http') return task(Task.webservice, { [Key.url]: s.target }, 60000);
    if (s.step === 'cert') return task(Task.cert, { [Key.url]: s.target }, 60000);
    if (s.step === 'ping') return task(Task.multiPing, { [Key.url]: host, [Key.consistTime]: MULTI_PING_SECONDS }, 40000);
    return task(Task.mtr, { [Key.url]: host, [Key.consistTime]: MTR_ROUNDS }, (MTR_ROUNDS + 60) * 1000);
  };
  const done = (async () => {
    for (let i = 0; i < steps.length && !stopped && !lost; i += 1) {
      steps[i] = { ...steps[i], key: 'check.running' };
      onChange(steps, i);
      if (steps[i].step === 'cert' && !steps[i].target.startsWith('https:')) {
        steps[i] = { ...steps[i], ...plainHttpRule(), result: null };
        continue;
      }
      const outcome = await runOne(steps[i]);
      if (outcome.reason === 'lost') lost = true;
      const cut = stopped || lost;
      steps[i] = cut ? { ...steps[i], verdict: Verdict.skipped, key: lost ? 'check.lost' : 'check.stoppedHere', figures: {} }
        : judge(steps[i], outcome, now());
    }
    for (const s of steps) if (s.key === 'check.waiting') Object.assign(s, { key: 'check.notRun' });
    const overall = overallRule(steps, stopped || lost);
    onChange(steps, -1);
    const outcome = stopped ? 'stopped' : lost ? 'lost' : 'done';
    return { target: targets.join(' '), targets, outcome, steps, overall, endedAt: new Date(now()).toISOString() };
  })();
  const handle = {
    get over() { return false; },
    stop() { stopped = true; if (current && !current.over) current.stop(); },
  };
  return { handle, done };
}

// The certificate the check's last certificate step saw: { url, info, pem } or null.
export function checkedCert(steps) {
  const step = steps.filter((s) => s.step === 'cert' && s.result && s.result[Web.certInfo]
    && typeof s.result[Web.certInfo] === 'object').pop();
  return step ? { url: step.target, info: step.result[Web.certInfo], pem: step.result[Web.certPem] || '' } : null;
}

export function createCheckView({ bridge, session, certs, evidence }) {
  const target = targetInput('', t('check.targetHint'));
  const progress = progressLine();
  const overall = h('div');
  const output = h('div', { class: 'mt' });
  const actions = h('div');
  const results = resultsRegion(progress.el, overall, output, actions);
  const buttons = runButtons(start, t('check.start'));
  let running = null;

  function render(steps, index) {
    fill(output, checkTable(steps, index));
    progress.refresh();
  }

  async function targets() {
    if (target.value.trim()) {
      const checked = checkUrl(target.value);
      if (checked.error) throw checked.error;
      return [checked.url];
    }
    const reply = await bridge.command(Command.loginedUrls).catch((m) => { throw failureText(m); });
    const found = checkTargets(reply[Key.payload]);
    if (!found.length) throw t('check.noTargets');
    return found;
  }

  async function start() {
    if (buttons.busy || running) return;
    running = true;
    fill(overall); fill(output); fill(actions);
    let urls;
    try { urls = await targets(); } catch (error) { running = null; fill(overall, banner('bad', String(error))); target.focus(); return; }
    let shown = [];
    let at = -1;
    const run = runCheck({ bridge, targets: urls, onChange: (steps, index) => { shown = steps; at = index; render(steps, index); } });
    running = run;
    buttons.running(run.handle);
    for (const url of urls) session.remember('check', url);
    progress.start(0, (elapsed) => (at >= 0 ? t('check.progress', { step: stepLabel(shown[at]), n: at + 1, total: shown.length, elapsed })
      : t('elapsed', { elapsed })));
    const record = await run.done;
    running = null;
    buttons.idle();
    progress.end(t(record.outcome === 'done' ? 'finished' : record.outcome === 'lost' ? 'interrupted' : 'stopped'));
    fill(overall, banner(TONE[record.overall.verdict] || 'warn', sentence(record.overall)));
    session.addRun(ExportMember.connectionCheck, 'check', record);
    const cert = checkedCert(record.steps);
    if (cert) certs.set(cert);
    fill(actions, evidence('check', record));
  }

  const el = card(t('check.title'), t('check.lead'),
    runForm(start, buttons, results, field(t('check.target'), target, true)),
    results);
  return { el, show() {} };
}

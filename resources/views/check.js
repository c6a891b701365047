// "Check my connection": one task of the module, which runs its steps at the same time and judges
// them; this view shows each step's finding as it arrives and the headline at the end.
import { Key, Task, Check, Code, ExportMember } from '../protocol.js';
import { t, codeText } from '../text.js';
import { h, fill, card, field, table, banner, progressLine, runButtons, runForm, resultsRegion, targetInput } from '../dom.js';
import { checkUrl, reportErrorText } from './common.js';
import { TONE, newCheck, applyCheck, checkRows, checkHeadline, checkedCert, counted } from '../check_words.js';

export { checkedCert };

// The module's own time-outs end every step well before this; it only frees a lost task.
const CHECK_TIMEOUT_MS = 180000;

// The check's table: one row per planned step, a finding that is not fine with what to do.
export function checkTable(rows) {
  return table(
    [{ label: t('check.col.step') }, { label: t('check.col.verdict') }, { label: t('check.col.finding') }],
    rows.map((r) => h('tr', { 'data-step': r.step, 'data-verdict': r.verdict || 'none' },
      h('td', { class: 'check-step' }, h('b', { text: r.label })),
      h('td', {}, h('span', { class: 'pill ' + (r.verdict === 'running' ? 'info' : TONE[r.verdict] || ''),
        text: r.verdict ? t('check.verdict.' + r.verdict) : '—' })),
      h('td', {}, h('span', { text: r.sentence }), r.advice ? h('div', { class: 'muted small advice', text: r.advice }) : null))));
}

// The headline as a banner: the finding that decided, then what to do about it.
function headlineBanner(headline) {
  return banner(headline.tone || 'warn', [h('span', { text: headline.text }),
    headline.advice ? h('div', { class: 'small advice', text: headline.advice }) : null]);
}

// A finished check as kept in the export: its headline and its table.
export function checkBlocks(record) {
  const headline = checkHeadline(record);
  return [headline ? headlineBanner(headline) : null, h('div', { class: 'mt' }, checkTable(checkRows(record)))];
}

// Runs the check through `bridge`: onChange(record) after every report. urls: the addresses to
// check, or [] for the account's. Answers { handle (for the Stop button), done: Promise of the
// record kept for the export }. The record's outcome: done (the report came), stopped (Stop),
// lost (the connection), incomplete (the module ended it without a report) or failed (the
// module refused to start it; record.code says why).
export function runCheck({ bridge, urls = [], onChange = () => {}, now = () => Date.now() }) {
  let record = newCheck(urls);
  const errors = [];
  let stopping = false;
  let task = null;
  const done = new Promise((resolve) => {
    task = bridge.task(Task.check, urls.length ? { [Check.urls]: urls } : {}, {
      update: (m) => { record = applyCheck(record, m[Key.payload]); onChange(record); },
      error: (m) => errors.push(reportErrorText(m)),
      end: (reason, m) => {
        const outcome = reason === 'fail' ? 'failed' : record.report ? 'done' : reason === 'lost' ? 'lost'
          : stopping ? 'stopped' : 'incomplete';
        record = { ...record, outcome, endedAt: new Date(now()).toISOString() };
        if (reason === 'fail') record.code = m && m[Key.code] != null ? m[Key.code] : Code.internal;
        if (errors.length) record.errors = errors;
        onChange(record);
        resolve(record);
      },
    }, { timeout: CHECK_TIMEOUT_MS });
  });
  const handle = { get over() { return task.over; }, stop() { stopping = true; task.stop(); } };
  return { handle, done };
}

export function createCheckView({ bridge, session, certs, evidence }) {
  const target = targetInput('', t('check.targetHint'));
  const progress = progressLine();
  const overall = h('div');
  const output = h('div', { class: 'mt' });
  const actions = h('div');
  const results = resultsRegion(progress.el, overall, output, actions);
  const buttons = runButtons(start, t('check.start'));
  let running = false;

  function render(record) {
    fill(output, checkTable(checkRows(record)));
    const headline = checkHeadline(record);
    fill(overall, headline ? headlineBanner(headline) : null);
    progress.refresh();
  }

  function start() {
    if (buttons.busy || running) return;
    let urls = [];
    if (target.value.trim()) {
      const checked = checkUrl(target.value);
      if (checked.error) { fill(overall, banner('bad', checked.error)); target.focus(); return; }
      urls = [checked.url];
    }
    running = true;
    fill(overall); fill(output); fill(actions);
    let shown = newCheck(urls);
    const run = runCheck({ bridge, urls, onChange: (record) => { shown = record; render(record); } });
    buttons.running(run.handle);
    progress.start(0, (elapsed) => (shown.plan.length
      ? t('checkProgress', { done: shown.steps.length, steps: counted('steps', shown.plan.length), elapsed }) : t('elapsed', { elapsed })));
    run.done.then((record) => {
      running = false;
      buttons.idle();
      if (record.outcome === 'failed') {
        // Without a typed address the module checks the account's: a refusal then means it has none.
        const said = record.code === Code.invalidParameter && !urls.length ? t('check.noTargets') : codeText(record.code);
        progress.hide();
        fill(output);
        fill(overall, banner('bad', said));
        return;
      }
      progress.end(t(record.outcome === 'done' ? 'finished' : record.outcome === 'stopped' ? 'stopped' : 'interrupted'));
      for (const url of record.targets) session.remember('check', url);
      session.addRun(ExportMember.connectionCheck, 'check', record);
      const cert = checkedCert(record.steps);
      if (cert) certs.set(cert);
      fill(actions, evidence('check', record));
    });
  }

  const el = card(t('check.title'), t('check.lead'),
    runForm(start, buttons, results, field(t('check.target'), target, true)),
    results);
  return { el, show() {} };
}

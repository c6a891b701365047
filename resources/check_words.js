// The connection check as the module reports it, put into words: the module judges each step and
// sends a reason code with figures; this turns codes into the reader's language and folds the
// stream of reports into the record the view draws and the export keeps. Pure: no DOM.
import { Check, CheckPhase, Web } from './protocol.js';
import { t, tMaybe, num, percent, codeText, language, visible } from './text.js';
import { curlText } from './views/common.js';
import { reasonText } from './reason_text.js';
import { isLegacyCheck, legacyRows, legacyHeadline } from './legacy_check.js';

export const TONE = Object.freeze({ fine: 'ok', look: 'warn', broken: 'bad', skipped: '' });
// Figures that count something; the catalogue words them with their noun ("1 hop", "3 hops").
const COUNTED = new Set(['adapters', 'hops', 'quiet', 'sent', 'received', 'lost', 'days', 'steps']);
const TARGET_CHARS = 200;

// A duration as a person reads it: "under 0.1 ms" (the module's figures have one decimal),
// "1.2 ms", "23 ms", from one second on "2.3 s".
export function duration(value) {
  if (value >= 1000) return num(value / 1000, 1) + ' s';
  if (value < 0.1) return t('checkFigure.underTenthMs');
  return num(value, value >= 10 || value === 0 ? 0 : value >= 1 ? 1 : 2) + ' ms';
}

let plurals = null;
// "1 hop", "3 hops": the count with its noun, in the reader's language.
export function counted(noun, n) {
  if (!plurals || plurals.lang !== language()) plurals = { lang: language(), rules: new Intl.PluralRules(language()) };
  return t(`count.${noun}.${plurals.rules.select(n) === 'one' ? 'one' : 'other'}`, { n: num(n) });
}

// The figures of a finding as its sentence shows them. Only numbers and strings count: a file
// edited by hand may hold anything.
function figureVars(figures) {
  const vars = {};
  const given = figures && typeof figures === 'object' ? figures : {};
  for (const [name, value] of Object.entries(given)) {
    if (typeof value !== 'number' && typeof value !== 'string') continue;
    const number = typeof value === 'number';
    if (number && (name === 'ms' || name.endsWith('_ms'))) vars[name] = duration(value);
    else if (number && COUNTED.has(name)) { vars[name] = counted(name, value); vars[name + '_n'] = num(value); }
    else if (number && name === 'loss') vars.loss = percent(value, 1);
    else if (number && name === 'mos') vars.mos = num(value, 1);
    else if (name === 'curl_code') { if (value) vars.curl_code = curlText(value, t('checkFigure.curl', { code: value })); }
    else if (name === 'code') vars.code = codeText(value);
    else if (name !== 'verify_reason') vars[name] = String(value);
  }
  // A visit or handshake that ended without libcurl's word still says something.
  if (!('curl_code' in vars)) vars.curl_code = t('checkFigure.noDetail');
  if ('verify_error' in vars || 'verify_reason' in given) {
    vars.verify_error = reasonText(given.verify_reason, vars.verify_error || t('notVerified'));
  }
  return vars;
}

// One pass over the template: a figure the finding lacks shows as "—", never as "{name}".
function filled(template, vars) {
  return template.replace(/\{(\w+)\}/g, (m, name) => (Object.hasOwn(vars, name) ? vars[name] : '—'));
}

const CODE = /^[a-z_]{1,32}\.[a-z_]{1,32}$/;

// The sentence of a reason code with its figures.
export function verdictText(reason, figures) {
  const text = CODE.test(String(reason)) ? tMaybe('verdict.' + reason) : null;
  return text ? filled(text, figureVars(figures)) : t('checkRow.unknown', { reason: visible(reason, 64) });
}
// What to do about a finding that is not fine; null when there is nothing to say.
export function adviceText(reason, figures) {
  const text = CODE.test(String(reason)) ? tMaybe(`verdict.${reason}.do`) : null;
  return text ? filled(text, figureVars(figures)) : null;
}

// A step's name with what it looked at: a URL shows its host and port.
export function stepLabel(step, target) {
  const name = tMaybe('checkStep.' + step) || String(step);
  if (!target) return name;
  let shown = String(target);
  try { if (/^https?:\/\//.test(shown)) shown = new URL(shown).host; } catch (e) { /* shown as given */ }
  return `${name} · ${visible(shown, TARGET_CHARS)}`;
}

// A check under way or ended: what the module reported so far. outcome: running, done, stopped,
// lost, incomplete or failed (see runCheck).
export function newCheck(targets = []) {
  return { target: targets.join(' '), targets, outcome: 'running', plan: [], steps: [], report: null, endedAt: null };
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const stepOf = (p) => ({ step: String(p[Check.step] ?? ''), target: String(p[Check.target] ?? '') });

// The record with one more report of the check folded in.
export function applyCheck(record, payload) {
  if (!isObject(payload)) return record;
  const phase = payload[Check.phase];
  if (phase === CheckPhase.plan && Array.isArray(payload[Check.steps])) {
    const plan = payload[Check.steps].filter(isObject).map(stepOf);
    const urls = [...new Set(plan.filter((s) => s.step === 'http').map((s) => s.target))];
    return { ...record, plan, target: record.target || urls.join(' '), targets: record.targets.length ? record.targets : urls };
  }
  if (phase === CheckPhase.step && Number.isInteger(payload[Check.index])) {
    const steps = record.steps.filter((s) => s[Check.index] !== payload[Check.index]);
    return { ...record, steps: [...steps, { ...payload }].sort((a, b) => a[Check.index] - b[Check.index]) };
  }
  if (phase === CheckPhase.report) return { ...record, report: { ...payload } };
  return record;
}

const ROW_STATE = { running: 'checkRow.running', stopped: 'checkRow.stopped', lost: 'checkRow.lost', incomplete: 'checkRow.incomplete' };

// One row per planned step, in plan order: { step, label, verdict (or "running" / "" for a step
// the check left), sentence, advice (null when fine, or said in a row above) }.
export function checkRows(record) {
  if (isLegacyCheck(record)) return legacyRows(record);
  const reported = record.report && Array.isArray(record.report[Check.steps]) ? record.report[Check.steps] : [];
  const plan = record.plan.length ? record.plan : reported.filter(isObject).map(stepOf);
  const advised = new Set();
  return plan.map((p, i) => {
    const ended = record.steps.find((s) => s[Check.index] === i) || reported.find((s) => isObject(s) && s[Check.index] === i);
    if (!ended) {
      const state = record.outcome === 'running' ? 'running' : '';
      return { step: p.step, label: stepLabel(p.step, p.target), verdict: state, sentence: t(ROW_STATE[record.outcome] || ROW_STATE.stopped), advice: null };
    }
    const verdict = String(ended[Check.verdict] ?? '');
    const reason = ended[Check.reason];
    const figures = ended[Check.figures];
    // Steps that share a cause say what to do about it once.
    const advice = verdict === 'fine' ? null : adviceText(reason, figures);
    const fresh = advice && !advised.has(advice);
    if (fresh) advised.add(advice);
    return { step: p.step, label: stepLabel(p.step, p.target), verdict, sentence: verdictText(reason, figures), advice: fresh ? advice : null };
  });
}

// The check's headline: { tone, text, advice }; null while it runs.
export function checkHeadline(record) {
  if (isLegacyCheck(record)) return legacyHeadline(record);
  const report = record.report;
  if (report) {
    const verdict = report[Check.verdict];
    const reason = report[Check.reason];
    const figures = report[Check.figures];
    const finding = verdictText(reason, figures);
    if (verdict === 'fine') return { tone: 'ok', text: finding, advice: null };
    const counts = isObject(report[Check.counts]) ? report[Check.counts] : {};
    const lead = verdict === 'broken' ? t('checkHeadline.broken')
      : t('checkHeadline.look', { things: counted('things', Number(counts.look) || 1) });
    return { tone: TONE[verdict] || 'warn', text: `${lead} ${finding}`, advice: adviceText(reason, figures) };
  }
  if (record.outcome === 'running') return null;
  const said = { done: num(new Set(record.steps.map((s) => s[Check.index])).size), steps: counted('steps', record.plan.length) };
  if (record.outcome === 'failed') return { tone: 'bad', text: codeText(record.code), advice: null };
  if (record.outcome === 'incomplete') {
    const why = Array.isArray(record.errors) && typeof record.errors[0] === 'string' ? ' ' + record.errors[0] : '';
    return { tone: 'bad', text: t('checkHeadline.incomplete', said) + why, advice: null };
  }
  return { tone: 'warn', text: t(record.outcome === 'lost' ? 'checkHeadline.lost' : 'checkHeadline.stopped', said), advice: null };
}

// The certificate the check's last certificate step saw: { url, info, pem } or null.
export function checkedCert(steps) {
  const step = (steps || []).filter((s) => s && s.step === 'cert' && isObject(s.result) && isObject(s.result[Web.certInfo])).pop();
  return step ? { url: step.target, info: step.result[Web.certInfo], pem: step.result[Web.certPem] || '' } : null;
}

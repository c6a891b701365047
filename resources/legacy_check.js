// Checks saved by earlier versions of this page, which judged each step itself and kept a text
// key with its figures ("check.*"). Worded here so such an export still opens. Pure: no DOM.
import { Code } from './protocol.js';
import { t, tMaybe, ms, num, codeText } from './text.js';
import { curlText } from './views/common.js';
import { reasonText } from './reason_text.js';

const TONE = { fine: 'ok', look: 'warn', broken: 'bad' };

// Whether a saved check has the earlier shape: an overall finding with a text key.
export function isLegacyCheck(record) {
  return Boolean(record && record.overall && typeof record.overall.key === 'string' && !Array.isArray(record.plan));
}

function duration(value) {
  return value >= 1000 ? num(value / 1000, 1) + ' s' : ms(value) + ' ms';
}

// "...Ms" are durations, "phase" a failed phase, "curl" libcurl's [code, text, reason key],
// "code" a result code, "verifyError" the verification's text and "verifyReason" its key.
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

// A saved finding ({ key, figures }) in the reader's language.
export function legacySentence(finding) {
  return t(finding.key, figureVars(finding.figures));
}

function hostOf(url) {
  try { return new URL(url).hostname.replace(/^\[|\]$/g, ''); } catch (e) { return ''; }
}

// The rows and the overall line of a saved check, as the current check draws its own.
export function legacyRows(record) {
  return record.steps.map((s) => ({
    step: s.step,
    label: s.target ? `${t('check.step.' + s.step)} · ${hostOf(s.target)}` : t('check.step.' + s.step),
    verdict: s.verdict,
    sentence: legacySentence(s),
    advice: null,
  }));
}
export function legacyHeadline(record) {
  return { tone: TONE[record.overall.verdict] || 'warn', text: legacySentence(record.overall), advice: null };
}

// Request lifecycles: recent requests, network performance, error analysis.
import { Key, Data, Task } from '../protocol.js';
import { t, tMaybe, num, dateTime, failureText } from '../text.js';
import { h, fill, cardWithActions, button, segmented, banner, empty, pretty, table, kv } from '../dom.js';

export const LIFECYCLE_KINDS = ['recent', 'networkPerformance', 'errorAnalysis'];

// The answer for one kind, parsed when it came as text; null when there is nothing to show.
export function lifecycleValue(updates, kind) {
  let value = ((updates.find((u) => u[Key.payload]) || {})[Key.payload] || {})[kind];
  if (typeof value === 'string') { try { value = JSON.parse(value); } catch (e) { /* shown as text */ } }
  if (value == null || (Array.isArray(value) && !value.length)) return null;
  return value;
}

function label(key) { return tMaybe('lc.key.' + key) || key; }
function valueText(key, v) {
  if (v == null || v === '') return '—';
  if (typeof v === 'number' && /At(Ms)?$/.test(key)) return dateTime(v);
  if (typeof v === 'number' && /Ms$/.test(key)) return num(v) + ' ms';
  if (typeof v === 'number') return num(v);
  return typeof v === 'object' ? JSON.stringify(v) : String(v);
}
// How an answer is shown: a list of records as a table; an object as labelled values, with
// its nested objects (counts by error, say) as two-column tables.
export function lifecycleDisplay(value) {
  if (Array.isArray(value) && value.every((row) => row && typeof row === 'object' && !Array.isArray(row))) {
    const keys = [...new Set(value.flatMap((row) => Object.keys(row)))];
    return { columns: keys.map(label), rows: value.map((row) => keys.map((k) => valueText(k, row[k]))) };
  }
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    const entries = Object.entries(value);
    const nested = entries.filter(([, v]) => v && typeof v === 'object' && !Array.isArray(v));
    return {
      facts: entries.filter(([, v]) => !(v && typeof v === 'object' && !Array.isArray(v))).map(([k, v]) => [label(k), valueText(k, v)]),
      tables: nested.map(([k, v]) => ({ title: label(k), rows: Object.entries(v).map(([name, n]) => [name, valueText(name, n)]) })),
    };
  }
  return null;
}
function render(value) {
  const display = lifecycleDisplay(value);
  if (!display) return pretty(value);
  if (display.rows) {
    return table(display.columns.map((c) => ({ label: c })), display.rows.map((r) => h('tr', {}, r.map((text) => h('td', { text })))), { maxHeight: 420 });
  }
  return [kv(display.facts), display.tables.map((tab) => [h('h3', { class: 'mt', text: tab.title }),
    tab.rows.length ? h('div', { class: 'mt' }, table([{ label: t('lc.item') }, { label: t('value') }],
      tab.rows.map(([k, v]) => h('tr', {}, h('td', { text: k }), h('td', { class: 'num', text: v }))))) : h('p', { class: 'muted small', text: t('noData') })])];
}

export function createLifecycleView({ bridge }) {
  let kind = LIFECYCLE_KINDS[0];
  const out = h('div', { class: 'mt' }, h('p', { class: 'muted', text: t('noData') }));
  const load = () => bridge.collect(Task.lifecycle, { [Data.lifecycleType]: kind }).then((updates) => {
    const value = lifecycleValue(updates, kind);
    fill(out, value == null ? empty(t('noData')) : render(value));
  }).catch((m) => fill(out, banner('bad', failureText(m))));
  const el = cardWithActions(t('data.lifecycle'), null, [button(t('get'), load, { icon: 'refresh' })],
    segmented(LIFECYCLE_KINDS.map((k) => [k, t('lc.' + k)]), kind, (v) => { kind = v; load(); }), out);
  let loaded = false;
  return { el, show() { if (!loaded) { loaded = true; load(); } } };
}

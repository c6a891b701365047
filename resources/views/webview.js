// Web-view performance: the summary streams every few seconds while the view is open; the view
// stops it when it is left, so no task waits for a time-out.
import { Key, Task } from '../protocol.js';
import { t, tMaybe, num, bytes, codeText, failureText } from '../text.js';
import { h, fill, cardWithActions, button, kv, banner } from '../dom.js';

// An object's leaves as [path, value], nested objects joined with ".".
export function leaves(value, prefix = '') {
  if (value != null && typeof value === 'object' && !Array.isArray(value)) {
    const entries = Object.entries(value);
    if (!entries.length) return prefix ? [[prefix, null]] : [];
    return entries.flatMap(([k, v]) => leaves(v, prefix ? `${prefix}.${k}` : k));
  }
  return prefix ? [[prefix, value]] : [];
}
function valueText(path, v) {
  if (v == null || v === '') return '—';
  if (typeof v === 'number' && /Kb$/.test(path)) return bytes(v * 1024);
  if (typeof v === 'number' && /Ms$/.test(path)) return v >= 10000 ? num(v / 1000, 1) + ' s' : num(v) + ' ms';
  if (typeof v === 'number') return num(v);
  if (typeof v === 'boolean') return t(v ? 'on' : 'off');
  return Array.isArray(v) ? v.join(', ') : String(v);
}
// A summary or information payload as labelled lines.
export function performanceFacts(payload) {
  return leaves(payload).map(([path, v]) => [tMaybe('perf.' + path) || path, valueText(path, v)]);
}

const STREAM_TIMEOUT_MS = 60 * 60 * 1000;

export function createWebviewView({ bridge }) {
  const summaryOut = h('div', { class: 'mt' }, h('p', { class: 'muted', text: t('loading') }));
  const infoOut = h('div', { class: 'mt' }, h('p', { class: 'muted', text: t('loading') }));
  const updated = h('p', { class: 'muted small' });
  let runs = [];
  const showTo = (out) => ({
    update(m) {
      fill(out, kv(performanceFacts(m[Key.payload])));
      if (out === summaryOut) updated.textContent = t('updatedAt', { time: new Date().toLocaleTimeString() });
    },
    error(m) { fill(out, banner('bad', m[Key.code] ? codeText(m[Key.code]) : failureText(m))); },
    end(reason, m) {
      runs = runs.filter((r) => !r.over);
      if (reason === 'fail') fill(out, banner('bad', failureText(m)));
    },
  });
  function stop() {
    const open = runs.filter((r) => !r.over).map((r) => r.id);
    runs = [];
    if (open.length) bridge.stopTasks(open).catch(() => {});
  }
  function start() {
    stop();
    fill(summaryOut, h('p', { class: 'muted', text: t('loading') }));
    fill(infoOut, h('p', { class: 'muted', text: t('loading') }));
    runs = [bridge.task(Task.performance, {}, showTo(summaryOut), { timeout: STREAM_TIMEOUT_MS }),
      bridge.task(Task.webviewInfo, {}, showTo(infoOut), { timeout: STREAM_TIMEOUT_MS })];
  }
  const el = cardWithActions(t('data.webview'), t('webviewLead'), [button(t('refresh'), start, { icon: 'refresh' })],
    updated,
    h('div', { class: 'grid2' },
      h('div', {}, h('h3', { text: t('summary') }), summaryOut),
      h('div', {}, h('h3', { text: t('webviewInfo') }), infoOut)));
  return { el, show: start, hide: stop };
}

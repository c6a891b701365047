// Request lifecycles: recent requests, network performance, error analysis.
import { Key, Data, Task } from '../protocol.js';
import { t, failureText } from '../text.js';
import { h, fill, cardWithActions, button, segmented, banner, empty, pretty } from '../dom.js';

export const LIFECYCLE_KINDS = ['recent', 'networkPerformance', 'errorAnalysis'];

// The answer for one kind, parsed when it came as text; null when there is nothing to show.
export function lifecycleValue(updates, kind) {
  let value = ((updates.find((u) => u[Key.payload]) || {})[Key.payload] || {})[kind];
  if (typeof value === 'string') { try { value = JSON.parse(value); } catch (e) { /* shown as text */ } }
  if (value == null || (Array.isArray(value) && !value.length)) return null;
  return value;
}

export function createLifecycleView({ bridge }) {
  let kind = LIFECYCLE_KINDS[0];
  const out = h('div', { class: 'mt' }, h('p', { class: 'muted', text: t('noData') }));
  const load = () => bridge.collect(Task.lifecycle, { [Data.lifecycleType]: kind }).then((updates) => {
    const value = lifecycleValue(updates, kind);
    fill(out, value == null ? empty(t('noData')) : pretty(value));
  }).catch((m) => fill(out, banner('bad', failureText(m))));
  const el = cardWithActions(t('data.lifecycle'), null, [button(t('get'), load, { icon: 'refresh' })],
    segmented(LIFECYCLE_KINDS.map((k) => [k, t('lc.' + k)]), kind, (v) => { kind = v; load(); }), out);
  let loaded = false;
  return { el, show() { if (!loaded) { loaded = true; load(); } } };
}

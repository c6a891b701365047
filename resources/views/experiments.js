// Experiment features: which are on, and a switch for each.
import { Key, Data, Task, ExportMember } from '../protocol.js';
import { t, failureText } from '../text.js';
import { h, fill, card, header, button, table, banner, empty, toast } from '../dom.js';

export function featureList(updates) {
  const m = updates.find((u) => u[Key.payload] && u[Key.payload][Data.featureList]) || {};
  return ((m[Key.payload] || {})[Data.featureList] || []).map((f) => ({
    key: f[Data.featureKey], description: f[Data.desc] || '—', cloud: Boolean(f[Data.bCloud]), enabled: Boolean(f[Data.bEnable]),
  }));
}

export function createExperimentsTab({ bridge, session, errorToast }) {
  const out = h('div', {}, empty(t('loading')));
  function render(updates) {
    const list = featureList(updates);
    session.setValue(ExportMember.appSetting, 'experiments', list);
    if (!list.length) { fill(out, card(t('features'), null, empty(t('noFeatures')))); return; }
    fill(out, card(t('features'), null, table(
      [{ label: t('feature') }, { label: t('description') }, { label: t('control') }, { label: t('enabled') }],
      list.map((f) => {
        const toggle = h('input', { type: 'checkbox', role: 'switch', 'aria-label': f.key });
        toggle.checked = f.enabled;
        toggle.addEventListener('change', () => {
          bridge.collect(Task.enableFeature, {}, { context: { [Data.featureKey]: f.key, [Data.enable]: toggle.checked } })
            .then(() => toast(t('featureSet', { name: f.key, state: t(toggle.checked ? 'on' : 'off') }), 'ok'),
              (e) => { toggle.checked = !toggle.checked; errorToast(e); });
        });
        return h('tr', {}, h('td', {}, h('b', { class: 'mono', text: f.key })), h('td', { text: f.description }),
          h('td', {}, h('span', { class: 'pill ' + (f.cloud ? 'info' : ''), text: t(f.cloud ? 'cloud' : 'local') })),
          h('td', {}, h('label', { class: 'switch' }, toggle)));
      }))));
  }
  const load = (type, note) => bridge.collect(type).then((u) => { render(u); if (note) toast(note, 'ok'); })
    .catch((m) => fill(out, banner('bad', failureText(m))));
  const el = h('div', {},
    header(t('experimentsTitle'), t('experimentsLead'),
      button(t('refresh'), () => load(Task.featureList), { icon: 'refresh' }),
      button(t('resetAll'), () => { if (window.confirm(t('confirmResetFeatures'))) load(Task.resetAllFeature, t('featuresReset')); }, { kind: 'danger' })),
    out);
  let loaded = false;
  return { el, show() { if (!loaded) { loaded = true; load(Task.featureList); } } };
}

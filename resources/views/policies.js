// Policies: the values in effect, where they come from and how binding they are.
import { Key, Data, Task } from '../protocol.js';
import { t, tMaybe, failureText } from '../text.js';
import { h, fill, card, header, button, kv, table, banner, empty, toast } from '../dom.js';

// The module names sources and levels in English; the page says them in the reader's language.
export function policySourceText(source) { return (source && tMaybe('policySource.' + source)) || source || '—'; }
export function policyLevelText(level) { return (level && tMaybe('policyLevel.' + level)) || level || '—'; }

// Policies the client keeps for this page's own use (its LocalData store): not settings an
// administrator made, so not listed.
const PAGE_OWN_POLICIES = ['DiagnosticPageLocalData'];
export function listedPolicies(list) {
  return (Array.isArray(list) ? list : []).filter((p) => p && typeof p === 'object' && !PAGE_OWN_POLICIES.includes(p[Data.policyName]));
}
// The line above the list: the client's version and when policies last came, if that is known.
export function updateLine(update) {
  const u = update && typeof update === 'object' ? update : {};
  const version = u[Data.version] || '—';
  return u[Data.timestamp] ? t('lastUpdate', { version, time: u[Data.timestamp] }) : t('lastUpdateUnknown', { version });
}

export function createPoliciesTab({ bridge, errorToast }) {
  const search = h('input', { type: 'search', placeholder: t('search'), 'aria-label': t('search') });
  const meta = h('p', { class: 'muted small' });
  const out = h('div', { class: 'stack' }, empty(t('loading')));
  let editing = null;
  function run(taskType, extra = {}, done = null) {
    bridge.collect(taskType, { [Data.policySearchName]: search.value.trim(), ...extra }).then((updates) => {
      const m = updates.find((u) => u[Key.payload]) || {};
      render(m[Key.payload] || {});
      if (done) toast(done, 'ok');
    }).catch((m) => { errorToast(m); if (!out.querySelector('table')) fill(out, banner('bad', failureText(m))); });
  }
  function render(p) {
    fill(meta, updateLine(p[Data.update]));
    const blocks = [];
    const kdm = p[Data.kdm];
    if (kdm) {
      const status = kdm[Data.status];
      blocks.push(card(t('enrolment'), null, kv([[t('deviceName'), kdm[Data.deviceName]], [t('deviceId'), kdm[Data.deviceId], true],
        [t('domain'), kdm[Data.enrollmentDomain]], [t('group'), kdm[Data.enrollmentGroup]],
        [t('status'), h('span', { class: 'pill ' + (status === 'Success' ? 'ok' : status === 'Failed' ? 'bad' : ''), text: tMaybe('kdmStatus.' + status) || status })]])));
    }
    blocks.push(policyCard(t('configured'), listedPolicies(p[Data.policies]), true));
    const updates = listedPolicies(p[Data.updatePolicies]);
    if (updates.length) blocks.push(policyCard(t('updatePolicies'), updates, false));
    fill(out, blocks);
  }
  function policyCard(title, list, editable) {
    if (!list.length) return card(title, null, empty(t('noPolicies')));
    return card(title, null, table(
      [{ label: t('policy') }, { label: t('value') }, { label: t('source') }, { label: t('level') }, { label: '' }],
      list.map((p) => policyRow(p, editable))));
  }
  function policyRow(p, editable) {
    const name = p[Data.policyName];
    const value = p[Data.policyValue];
    const level = p[Data.level];
    const levelKind = level === 'Mandatory' ? 'warn' : level ? 'info' : '';
    const valueCell = h('td', { class: 'mono', text: value });
    const actions = h('td', { class: 'num' });
    const row = h('tr', { 'data-policy': name }, h('td', {}, h('b', { text: name })), valueCell,
      h('td', { text: policySourceText(p[Data.source]) }),
      h('td', {}, level ? h('span', { class: 'pill ' + levelKind, text: policyLevelText(level) }) : '—'), actions);
    if (!editable) return row;
    const showButtons = () => fill(actions, h('div', { class: 'row end' },
      button(t('edit'), () => edit(), { kind: 'small' }),
      button(t('reset'), () => run(Task.resetPolicy, { [Data.policyName]: name }, t('policyReset', { name })), { kind: 'small' })));
    const edit = () => {
      if (editing) editing();
      const input = h('input', { type: 'text', value, 'aria-label': name });
      const save = () => run(Task.updatePolicy, { [Data.policyName]: name, [Data.policyValue]: input.value }, t('policyUpdated', { name }));
      const cancel = () => { editing = null; fill(valueCell, value); showButtons(); };
      input.addEventListener('keydown', (e) => { if (e.key === 'Enter') save(); if (e.key === 'Escape') cancel(); });
      editing = cancel;
      fill(valueCell, input);
      fill(actions, h('div', { class: 'row end' },
        button(t('save'), save, { kind: 'small primary' }), button(t('cancel'), cancel, { kind: 'small' })));
      input.focus();
    };
    showButtons();
    return row;
  }
  let searchTimer = null;
  search.addEventListener('input', () => { clearTimeout(searchTimer); searchTimer = setTimeout(() => run(Task.policyData), 300); });
  const el = h('div', {},
    header(t('policiesTitle'), t('policiesLead'),
      button(t('reload'), () => run(Task.reloadPolicy), { icon: 'refresh' }),
      button(t('resetAll'), () => { if (window.confirm(t('confirmResetAll'))) run(Task.resetAllPolicy, {}, t('policiesReset')); }, { kind: 'danger' })),
    h('div', { class: 'row', style: 'margin-bottom:16px' }, h('div', { class: 'grow', style: 'max-width:420px' }, search), h('div', { class: 'spacer' }), meta),
    out);
  let loaded = false;
  return { el, show() { if (!loaded) { loaded = true; run(Task.policyData); } } };
}

// The network adapters of this computer and the proxy the client uses.
import { Key, Sniff, Task, ExportMember } from '../protocol.js';
import { t, tMaybe, failureText } from '../text.js';
import { h, fill, cardWithActions, button, table, kv, banner, empty } from '../dom.js';

// The proxy in words: only the settings that hold a value, each under its name.
export function proxyText(proxy) {
  if (typeof proxy === 'string') return proxy || t('noProxy');
  const set = Object.entries(proxy && typeof proxy === 'object' ? proxy : {})
    .filter(([, v]) => v != null && v !== '' && !(typeof v === 'object' && !Object.keys(v).length));
  if (!set.length || (set.length === 1 && set[0][0] === 'mode' && set[0][1] === 'direct')) return t('noProxy');
  return set.map(([k, v]) => {
    const value = typeof v === 'object' ? JSON.stringify(v) : k === 'mode' ? tMaybe('proxyMode.' + v) || String(v) : String(v);
    return `${tMaybe('proxyKey.' + k) || k}: ${value}`;
  }).join(' · ');
}

// An address list as the module sends it; a lone address from an older or edited file is one.
const addresses = (v) => (Array.isArray(v) ? v.map(String) : v == null || v === '' ? [] : [String(v)]);

export function adapterRows(payload) {
  const list = payload[Sniff.adapterList];
  return (Array.isArray(list) ? list : []).filter((a) => a && typeof a === 'object').map((a) => ({
    name: a[Sniff.adapterName] || '—', active: Boolean(a[Sniff.isActivate]), mac: a[Sniff.mac] || '—',
    ipv4: addresses(a[Sniff.ipv4]), ipv6: addresses(a[Sniff.ipv6]),
  }));
}

// The adapters' table and the proxy in use, from a networkInfo payload.
export function adapterBlocks(payload) {
  const list = (a) => (a.length ? h('div', { class: 'mono' }, a.map((ip) => h('div', { text: ip }))) : '—');
  const adapters = adapterRows(payload);
  return [adapters.length ? table(
    [{ label: t('adapter') }, { label: t('state') }, { label: t('mac') }, { label: t('ipv4') }, { label: t('ipv6') }],
    adapters.map((a) => h('tr', {},
      h('td', {}, h('b', { text: a.name })),
      h('td', {}, h('span', { class: 'pill ' + (a.active ? 'ok' : ''), text: t(a.active ? 'active' : 'inactive') })),
      h('td', { class: 'mono', text: a.mac }), h('td', {}, list(a.ipv4)), h('td', {}, list(a.ipv6))))) : empty(t('noAdapters')),
  h('div', { class: 'mt' }, kv([[t('proxy'), proxyText(payload[Sniff.proxySetting]), true]]))];
}

export function createAdaptersView({ bridge, session }) {
  const body = h('div', {}, empty(t('loading')));
  const load = () => {
    fill(body, empty(t('loading')));
    bridge.collect(Task.networkInfo).then((updates) => {
      const payload = (updates.find((m) => m[Key.payload]) || {})[Key.payload] || {};
      session.setValue(ExportMember.networkTest, 'networkInfo', payload);
      fill(body, adapterBlocks(payload));
    }).catch((m) => fill(body, banner('bad', failureText(m))));
  };
  const el = cardWithActions(t('adaptersTitle'), t('adaptersLead'), [button(t('refresh'), load, { icon: 'refresh' })], body);
  let loaded = false;
  return { el, show() { if (!loaded) { loaded = true; load(); } } };
}

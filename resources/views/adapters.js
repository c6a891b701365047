// The network adapters of this computer and the proxy the client uses.
import { Key, Sniff, Task, ExportMember } from '../protocol.js';
import { t, failureText } from '../text.js';
import { h, fill, cardWithActions, button, table, kv, banner, empty } from '../dom.js';

export function proxyText(proxy) {
  if (proxy == null || proxy === '' || (typeof proxy === 'object' && !Object.keys(proxy).length)) return t('noProxy');
  if (typeof proxy === 'string') return proxy;
  return Object.entries(proxy).map(([k, v]) => `${k}: ${typeof v === 'object' ? JSON.stringify(v) : v}`).join(' · ');
}

export function adapterRows(payload) {
  return (payload[Sniff.adapterList] || []).map((a) => ({
    name: a[Sniff.adapterName] || '—', active: Boolean(a[Sniff.isActivate]), mac: a[Sniff.mac] || '—',
    ipv4: a[Sniff.ipv4] || [], ipv6: a[Sniff.ipv6] || [],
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

// How a probe run goes out: ICMP echo, or TCP SYN / UDP datagrams to a port (past filters that
// drop echo), and whether route hops are looked up by name. Shared by the ping and route views.
import { Sniff, ProbeProtocol, DEFAULT_PORT, PortState } from '../protocol.js';
import { t } from '../text.js';
import { h, field, segmented } from '../dom.js';

const PROTOCOLS = [ProbeProtocol.icmp, ProbeProtocol.tcp, ProbeProtocol.udp];

// The port a person typed for `protocol`: { port } (null for icmp) or { error }. Empty means
// the protocol's default.
export function checkPort(text, protocol) {
  if (protocol === ProbeProtocol.icmp) return { port: null };
  const typed = String(text ?? '').trim();
  if (!typed) return { port: DEFAULT_PORT[protocol] };
  if (!/^\d{1,5}$/.test(typed) || +typed < 1 || +typed > 65535) return { error: t('probe.portInvalid') };
  return { port: +typed };
}

// The request's probe keys: { params } or { error }. `names` is sent for route runs only.
export function probeParams({ protocol = ProbeProtocol.icmp, port = '', names = null }) {
  if (!PROTOCOLS.includes(protocol)) return { error: t('probe.protocolInvalid') };
  const checked = checkPort(port, protocol);
  if (checked.error) return checked;
  const params = { [Sniff.protocol]: protocol };
  if (checked.port != null) params[Sniff.port] = checked.port;
  if (names != null) params[Sniff.names] = Boolean(names);
  return { params };
}

// "ICMP", "TCP port 443", "UDP port 33434": how a run or record went out; '' when it does not say.
export function protocolLabel(record) {
  const protocol = record && record[Sniff.protocol];
  if (!PROTOCOLS.includes(protocol)) return '';
  const name = t('probe.' + protocol);
  return record[Sniff.port] ? t('probe.withPort', { protocol: name, port: record[Sniff.port] }) : name;
}

// "port 443 open" / "port 443 closed" for a tcp destination; '' when the record has no state.
export function portStateText(state, port) {
  if (state !== PortState.open && state !== PortState.closed) return '';
  return t('probe.port.' + state, { port: port ?? '' });
}

// The controls: protocol, port (hidden for ICMP; follows the protocol's default until typed
// in) and, for route runs, the names switch. read() answers probeParams() of what is set.
export function probeControls({ withNames = false } = {}) {
  let protocol = ProbeProtocol.icmp;
  let typed = false;
  const port = h('input', { type: 'text', inputmode: 'numeric', class: 'port', 'aria-label': t('probe.portLabel'),
    oninput: () => { typed = port.value.trim() !== ''; } });
  const portField = field(t('probe.portLabel'), port);
  portField.hidden = true;
  const choice = segmented(PROTOCOLS.map((p) => [p, t('probe.' + p)]), protocol, (value) => {
    protocol = value;
    portField.hidden = value === ProbeProtocol.icmp;
    if (!typed) port.value = DEFAULT_PORT[value] ? String(DEFAULT_PORT[value]) : '';
  });
  choice.setAttribute('aria-label', t('probe.protocol'));
  const names = withNames ? h('input', { type: 'checkbox', checked: true }) : null;
  const namesField = names ? h('label', { class: 'field check' }, h('span', { text: '\u00a0' }),
    h('span', { class: 'row' }, names, h('span', { text: t('probe.names') }))) : null;
  return {
    els: [h('div', { class: 'field' }, h('span', { text: t('probe.protocol') }), choice), portField, namesField],
    read: () => probeParams({ protocol, port: port.value, names: names ? names.checked : null }),
  };
}

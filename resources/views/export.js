// Export: every result of this session in one file, and the page's two stores.
import { Key, Command, StoreOp, ExportMember } from '../protocol.js';
import { t, dateTime, language, failureText } from '../text.js';
import { h, fill, card, cardWithActions, header, button, table, banner, toast, download } from '../dom.js';
import { countRuns, exportText, storeEntries } from '../session.js';

// What the export holds now, one line per member with runs.
export function includedLines(results) {
  const names = [[ExportMember.networkTest, 'tab.network'], [ExportMember.pingTest, 'net.ping'], [ExportMember.advancedTest, 'net.route'],
    [ExportMember.connectionCheck, 'net.check'], [ExportMember.mediaPath, 'net.media']];
  const lines = names.map(([member, label]) => {
    const counts = countRuns(results, member);
    const other = Object.keys(results[member] || {}).filter((k) => !counts.some(([kind]) => kind === k));
    const parts = counts.map(([kind, n]) => t('runsOf', { kind, n })).concat(other);
    return parts.length ? t(label) + ': ' + parts.join(', ') : null;
  }).filter(Boolean);
  if (Object.keys(results[ExportMember.appSetting] || {}).length) lines.push(t('tab.client'));
  return lines;
}

export function exportFileName(now) {
  return 'diagnostic_data_' + new Date(now).toISOString().replace(/[:.]/g, '-') + '.json';
}

function storeValueText(v) {
  if (v && typeof v === 'object' && v.kind && v.target) {
    return [h('span', { class: 'pill info', text: v.kind }), ' ', h('span', { class: 'mono', text: v.target }),
      v.at ? h('div', { class: 'muted small', text: dateTime(v.at) }) : null];
  }
  return h('span', { class: 'mono', text: typeof v === 'object' ? JSON.stringify(v) : String(v) });
}

export function createExportTab({ bridge, session, errorToast }) {
  const state = h('div');
  const included = h('ul', { class: 'muted small' });
  const historyOut = h('div');
  const localOut = h('div');
  function describe() {
    const lines = includedLines(session.results);
    fill(included, (lines.length ? lines : [t('noHistory')]).map((n) => h('li', { text: n })));
  }
  function exportAll() {
    const now = Date.now();
    const text = exportText(session.results, { exportedAt: new Date(now).toISOString(), language: language() });
    fill(state, h('p', { class: 'muted mt', text: t('loading') }));
    // The browser keeps the same text as the module's copy in the log folder.
    download(exportFileName(now), text, 'application/json');
    bridge.command(Command.exportData, { [Key.json]: text }, { quiet: true })
      .then(() => fill(state, banner('ok', t('exported'))), (m) => fill(state, banner('bad', failureText(m))));
  }
  function storeTable(data, out) {
    const entries = storeEntries(data);
    if (!entries.length) { fill(out, h('p', { class: 'muted', text: t('noHistory') })); return; }
    fill(out, table([{ label: t('key') }, { label: t('value') }], entries.map(([k, v]) => h('tr', {},
      h('td', { class: 'mono', text: k }), h('td', {}, storeValueText(v))))));
  }
  const loadStore = (name, out) => bridge.store(name, StoreOp.get)
    .then((m) => storeTable((m[Key.payload] || {}), out)).catch((m) => fill(out, banner('bad', failureText(m))));
  const clearStore = (name, out) => bridge.store(name, StoreOp.overwrite)
    .then(() => { toast(t('cleared'), 'ok'); loadStore(name, out); }, errorToast);
  const el = h('div', {},
    header(t('exportTitle'), t('exportLead')),
    h('div', { class: 'stack' },
      card(t('exportAll'), t('exportAllLead'),
        h('div', { class: 'row' }, button(t('exportAll'), exportAll, { icon: 'export', kind: 'primary' })),
        h('h3', { class: 'mt', text: t('includes') }), included, state),
      h('div', { class: 'grid2' },
        cardWithActions(t('sessionHistory'), t('historyLead'), [
          button(t('refresh'), () => loadStore(Command.history, historyOut), { icon: 'refresh', kind: 'small' }),
          button(t('clear'), () => clearStore(Command.history, historyOut), { kind: 'small' })], historyOut),
        cardWithActions(t('pageSettings'), null, [
          button(t('refresh'), () => loadStore(Command.localData, localOut), { icon: 'refresh', kind: 'small' }),
          button(t('clear'), () => clearStore(Command.localData, localOut), { kind: 'small' })], localOut))));
  return { el, show() { describe(); loadStore(Command.history, historyOut); loadStore(Command.localData, localOut); } };
}

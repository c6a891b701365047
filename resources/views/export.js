// Export: every result of this session in one file, and the page's two stores.
import { Key, Command, StoreOp, ExportMember, Task } from '../protocol.js';
import { t, tMaybe, dateTime, language, failureText } from '../text.js';
import { h, fill, card, cardWithActions, header, button, table, banner, toast, download } from '../dom.js';
import { countRuns, exportText, storeEntries, historyTargets } from '../session.js';

// A kind of run as the views name it: a task type, or 'http' / 'cert' / 'check'.
export function kindName(kind) { return tMaybe('report.' + (kind === 'http' ? Task.webservice : kind)) || String(kind); }

// What the export holds now, one line per member with runs.
export function includedLines(results) {
  const names = [[ExportMember.networkTest, 'tab.network'], [ExportMember.pingTest, 'net.ping'], [ExportMember.advancedTest, 'net.route'],
    [ExportMember.connectionCheck, 'net.check'], [ExportMember.mediaPath, 'net.media']];
  const lines = names.map(([member, label]) => {
    const counts = countRuns(results, member);
    const other = Object.keys(results[member] || {}).filter((k) => !counts.some(([kind]) => kind === k));
    const parts = counts.map(([kind, n]) => t('runsOf', { kind: kindName(kind), n }))
      .concat(other.map((k) => (k === 'networkInfo' ? t('adaptersTitle') : k)));
    return parts.length ? t(label) + ': ' + parts.join(', ') : null;
  }).filter(Boolean);
  if (Object.keys(results[ExportMember.appSetting] || {}).length) lines.push(t('tab.client'));
  return lines;
}

export function exportFileName(now) {
  return 'diagnostic_data_' + new Date(now).toISOString().replace(/[:.]/g, '-') + '.json';
}

// A run or tested target as a row: its kind as a badge, what it ran against, when.
function runRow(kind, target, at) {
  return h('tr', {}, h('td', {}, h('span', { class: 'pill info', text: kindName(kind) })),
    h('td', { class: 'mono', text: target || '—' }), h('td', { class: 'muted', text: at ? dateTime(at) : '—' }));
}
const runColumns = () => [{ label: t('run') }, { label: t('target') }, { label: t('time') }];

// Every run the export holds, newest first.
export function sessionRuns(results) {
  const runs = [];
  for (const member of Object.values(ExportMember)) {
    const value = results[member];
    if (!value || typeof value !== 'object') continue;
    for (const [kind, list] of Object.entries(value)) {
      if (!Array.isArray(list)) continue;
      for (const run of list) if (run && typeof run === 'object') runs.push({ kind, target: run.target || run.url, at: run.endedAt });
    }
  }
  return runs.sort((a, b) => String(b.at || '').localeCompare(String(a.at || '')));
}

// The page's own settings in words; a setting the page does not know keeps its name.
export function pageSettingRows(data) {
  return storeEntries(data).map(([key, value]) => {
    if (key === 'lastTab') return [t('setting.lastTab'), tMaybe('tab.' + value) || String(value)];
    if (key === 'dataViewStatus') return [t('setting.dataViewer'), t(value ? 'allowed' : 'notAllowed')];
    return [key, typeof value === 'object' ? JSON.stringify(value) : String(value)];
  });
}

export function createExportTab({ bridge, session, errorToast }) {
  const state = h('div', { role: 'status' });
  const included = h('ul', { class: 'muted small' });
  const runsOut = h('div');
  const historyOut = h('div');
  const localOut = h('div');
  function describe() {
    const results = session.results;
    const lines = includedLines(results);
    fill(included, (lines.length ? lines : [t('noHistory')]).map((n) => h('li', { text: n })));
    const runs = sessionRuns(results);
    fill(runsOut, runs.length ? table(runColumns(), (r) => runRow(r.kind, r.target, r.at), { items: runs, maxHeight: 360 })
      : h('p', { class: 'muted', text: t('noHistory') }));
  }
  function exportAll() {
    const now = Date.now();
    const text = exportText(session.results, { exportedAt: new Date(now).toISOString(), language: language() });
    fill(state, h('p', { class: 'muted', text: t('saving') }));
    // The browser keeps the same text as the module's copy in the log folder.
    const name = exportFileName(now);
    download(name, text, 'application/json');
    bridge.command(Command.exportData, { [Key.json]: text }, { quiet: true }).then(() => {
      fill(state, banner('ok', t('exported')));
      toast(t('exportedAs', { file: name }), 'ok');
    }, (m) => { fill(state, banner('bad', failureText(m))); errorToast(m); });
  }
  function clearRuns() {
    if (!window.confirm(t('confirmClearRuns'))) return;
    session.clear();
    describe();
  }
  function historyTable(data, out) {
    const targets = historyTargets(data);
    fill(out, targets.length ? table(runColumns(), targets.map((v) => runRow(v.kind, v.target, v.at)))
      : h('p', { class: 'muted', text: t('noHistory') }));
  }
  function settingsTable(data, out) {
    const rows = pageSettingRows(data);
    fill(out, rows.length ? table([{ label: t('setting') }, { label: t('value') }],
      rows.map(([label, value]) => h('tr', {}, h('td', { text: label }), h('td', { class: 'mono', text: value }))))
      : h('p', { class: 'muted', text: t('noHistory') }));
  }
  const loadStore = (name, out, draw) => bridge.store(name, StoreOp.get)
    .then((m) => draw(m[Key.payload] || {}, out)).catch((m) => fill(out, banner('bad', failureText(m))));
  const loadHistory = () => loadStore(Command.history, historyOut, historyTable);
  const loadSettings = () => loadStore(Command.localData, localOut, settingsTable);
  const clearStore = (name, reload) => bridge.store(name, StoreOp.overwrite)
    .then(() => { toast(t('cleared'), 'ok'); reload(); }, errorToast);
  const el = h('div', {},
    header(t('exportTitle'), t('exportLead')),
    h('div', { class: 'stack' },
      card(t('exportAll'), t('exportAllLead'),
        h('div', { class: 'row' }, button(t('exportAll'), exportAll, { icon: 'export', kind: 'primary' })),
        h('div', { class: 'mt' }, state),
        h('h3', { class: 'mt', text: t('includes') }), included),
      cardWithActions(t('sessionHistory'), t('sessionLead'), [
        button(t('clear'), clearRuns, { kind: 'small' })], runsOut),
      h('div', { class: 'grid2' },
        cardWithActions(t('recentTargets'), t('historyLead'), [
          button(t('refresh'), loadHistory, { icon: 'refresh', kind: 'small' }),
          button(t('clear'), () => clearStore(Command.history, loadHistory), { kind: 'small' })], historyOut),
        cardWithActions(t('pageSettings'), null, [
          button(t('refresh'), loadSettings, { icon: 'refresh', kind: 'small' }),
          button(t('clear'), () => clearStore(Command.localData, loadSettings), { kind: 'small' })], localOut))));
  return { el, show() { describe(); loadHistory(); loadSettings(); } };
}

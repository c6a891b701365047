// Web request records: the record files, and the content of one.
import { Key, Data, Task, Record } from '../protocol.js';
import { t, tMaybe, failureText } from '../text.js';
import { h, fill, cardWithActions, button, kv, table, stat, banner, empty } from '../dom.js';

// The module names a record's fields in English; the page says them in the reader's language.
export function recordLabel(name) { return tMaybe('record.' + name) || name; }

// One record file's content as the view shows it.
export function recordView(updates) {
  const c = ((updates.find((u) => u[Key.payload]) || {})[Key.payload] || {})[Data.fileContent] || {};
  const pairs = (o) => Object.entries(o || {}).map(([k, v]) => [recordLabel(k), v == null ? '—' : String(v)]);
  const rows = (list, keys) => (list || []).map((r) => keys.map((k) => (r[k] == null ? '—' : String(r[k]))));
  return {
    general: pairs(c[Record.general]),
    statistics: pairs(c[Record.statistics]),
    pendingColumns: Record.pendingColumns.map(recordLabel),
    pending: rows(c[Record.pending], Record.pendingColumns),
    websocketColumns: Record.websocketColumns.map(recordLabel),
    websockets: rows(c[Record.websockets], Record.websocketColumns),
  };
}

export function createRecordsView({ bridge }) {
  const list = h('div');
  const detail = h('div', { class: 'mt' });
  const rowsTable = (columns, rows) => (rows.length
    ? h('div', { class: 'mt' }, table(columns.map((label) => ({ label })), rows.map((r) => h('tr', {}, r.map((text) => h('td', { text }))))))
    : h('p', { class: 'muted small mt', text: t('noData') }));
  const load = () => bridge.collect(Task.recordList).then((updates) => {
    const files = ((updates.find((u) => u[Key.payload]) || {})[Key.payload] || {})[Data.fileList] || [];
    if (!files.length) { fill(list, empty(t('noRecords'))); return; }
    fill(list, h('div', { class: 'row' }, files.map((name) => button(name, () => open(name), { kind: 'small' }))));
  }).catch((m) => fill(list, banner('bad', failureText(m))));
  const open = (name) => bridge.collect(Task.recordContent, {}, { context: { [Data.fileName]: name } }).then((updates) => {
    const v = recordView(updates);
    fill(detail,
      h('div', { class: 'grid2' },
        h('div', {}, h('h3', { text: t('general') }), h('div', { class: 'mt' }, kv(v.general.map(([k, x]) => [k, x, true])))),
        h('div', {}, h('h3', { text: t('statistics') }), h('div', { class: 'stats' }, v.statistics.map(([k, x]) => stat(k, x))))),
      h('h3', { class: 'mt', text: t('pending') }), rowsTable(v.pendingColumns, v.pending),
      h('h3', { class: 'mt', text: t('websockets') }), rowsTable(v.websocketColumns, v.websockets));
  }).catch((m) => fill(detail, banner('bad', failureText(m))));
  const el = cardWithActions(t('data.records'), null, [button(t('refresh'), load, { icon: 'refresh' })], list, detail);
  let loaded = false;
  return { el, show() { if (!loaded) { loaded = true; load(); } } };
}

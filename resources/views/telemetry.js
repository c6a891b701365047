// Telemetry event files: a paged list per product type, the content of one, its export.
import { Key, Data, Task, MsgType } from '../protocol.js';
import { t, dateTime, failureText } from '../text.js';
import { h, fill, card, button, field, table, banner, empty, toast } from '../dom.js';

export const PAGE_SIZE = 10;

// The parameters that name one file for getDetailsByFileId and exportDataView.
export function fileParams(id) { return { [Data.id]: id }; }
export function listParams(page, productType) {
  return { [Data.pageNumber]: page, [Data.pageSize]: PAGE_SIZE, [Data.inputVal]: '', [Data.productType]: productType };
}

// The files of a getFilesList run, or { error } when the provider reported one.
export function fileList(updates) {
  const m = updates.find((u) => Array.isArray(u[Key.payload])) || updates[0] || {};
  if (m[Key.msgType] === MsgType.error) return { error: m };
  return { files: (m[Key.payload] || []).map((f) => ({ id: f[Data.id], name: f[Data.name], type: f[Data.type] || '—', time: dateTime(f[Data.time]) })) };
}
// The content of one file as the view shows it, or { error }.
export function fileContent(updates) {
  const error = updates.find((u) => u[Key.msgType] === MsgType.error);
  if (error) return { error };
  const m = updates.find((u) => u[Key.payload]) || {};
  const p = m[Key.payload] || {};
  // The module sends null for a file it could not read as JSON.
  if (p[Data.json] == null) return { name: p[Data.name] || '', text: null };
  return { name: p[Data.name] || '', text: JSON.stringify(p[Data.json], null, 2) };
}

export function createTelemetryView({ bridge, errorToast }) {
  const type = h('select', { 'aria-label': t('productType') }, h('option', { value: '', text: t('allTypes') }));
  const list = h('div');
  const detail = h('div', {}, h('p', { class: 'muted', text: t('selectFile') }));
  const pageLabel = h('span', { class: 'muted small' });
  const prev = button(t('previous'), () => go(page - 1), { kind: 'small' });
  const next = button(t('next'), () => go(page + 1), { kind: 'small' });
  let page = 1;
  function go(n) {
    page = Math.max(1, n);
    pageLabel.textContent = t('pageN', { n: page });
    prev.disabled = page === 1;
    fill(list, h('p', { class: 'muted', text: t('loading') }));
    bridge.collect(Task.filesList, listParams(page, type.value)).then((updates) => {
      const result = fileList(updates);
      if (result.error) { fill(list, banner('bad', failureText(result.error))); return; }
      next.disabled = result.files.length < PAGE_SIZE;
      if (!result.files.length) { fill(list, empty(t('noFiles'))); return; }
      fill(list, table([{ label: t('name') }, { label: t('type') }, { label: t('time') }],
        result.files.map((f) => {
          const row = h('tr', { class: 'clickable', tabindex: '0', onclick: () => open(f, row),
            onkeydown: (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); open(f, row); } } },
          h('td', { class: 'mono', text: f.name }), h('td', { text: f.type }), h('td', { class: 'num', text: f.time }));
          return row;
        })));
    }).catch((m) => fill(list, banner('bad', failureText(m))));
  }
  function open(f, row) {
    list.querySelectorAll('tr.selected').forEach((r) => r.classList.remove('selected'));
    row.classList.add('selected');
    fill(detail, h('p', { class: 'muted', text: t('loading') }));
    bridge.collect(Task.fileDetails, fileParams(f.id)).then((updates) => {
      const content = fileContent(updates);
      if (content.error) { fill(detail, banner('bad', failureText(content.error))); return; }
      fill(detail, h('div', { class: 'card-head' }, h('h3', { text: content.name || f.name }),
        button(t('exportFile'), () => bridge.collect(Task.exportFile, fileParams(f.id)).then((u) => {
          const failed = u.find((m) => m[Key.msgType] === MsgType.error);
          if (failed) errorToast(failed); else toast(t('fileExported'), 'ok');
        }, errorToast), { icon: 'download', kind: 'small' })),
      content.text == null ? banner('warn', t('telemetryNotJson')) : h('pre', { class: 'json', text: content.text }));
    }).catch((m) => fill(detail, banner('bad', failureText(m))));
  }
  type.addEventListener('change', () => go(1));
  const el = card(t('data.telemetry'), null,
    h('div', { class: 'row' }, field(t('productType'), type), h('div', { class: 'spacer' }), prev, pageLabel, next),
    h('div', { class: 'mt' }, list), h('div', { class: 'mt' }, detail));
  let loaded = false;
  return {
    el,
    show() {
      if (loaded) return;
      loaded = true;
      bridge.collect(Task.productTypes).then((updates) => {
        const m = updates.find((u) => Array.isArray(u[Key.payload])) || {};
        (m[Key.payload] || []).forEach((name) => type.append(h('option', { value: name, text: name })));
      }).catch(() => {});
      go(1);
    },
    refresh: () => go(page),
  };
}

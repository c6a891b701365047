// Open an export: a file dropped on the page, picked, or handed over by `korvo-diag serve
// --view`, shown read-only with the views' own figures. Nothing here talks to the module.
import { Task, Key } from '../protocol.js';
import { t, num, dateTime, codeText } from '../text.js';
import { h, fill, card, header, banner, button, table, kv, pretty, empty, toast, says } from '../dom.js';
import { readExport, MAX_EXPORT_BYTES } from '../export_file.js';
import { pingBlocks, multiPingReport } from './ping.js';
import { hopBlocks } from './route.js';
import { httpBlocks } from './http.js';
import { certReport, certFacts } from './cert.js';
import { adapterBlocks } from './adapters.js';
import { basicInfo } from './client.js';
import { checkBlocks } from './check.js';
import { mediaBlocks } from './media.js';

// The document the page server hands over in `serve --view` mode; {} otherwise.
const SERVED_EXPORT = 'view.json';

// A title names its run; the whole target is in the card's evidence.
const TITLE_CHARS = 200;
const runTitle = (kind, run) => says('viewer.runTitle',
  { kind: t('report.' + (kind === 'http' ? Task.webservice : kind)), target: run.target || run.url }, TITLE_CHARS);
const runCard = (kind, run, evidence, ...body) => card(runTitle(kind, run), run.endedAt ? dateTime(run.endedAt) : null,
  ...body, evidence(kind, run));

function pingBody(kind, run) {
  if (kind === Task.multiPing) {
    if (!run.statistics) return banner('warn', t('report.noReplies'));
    const report = multiPingReport({ [Key.code]: run.statistics[Key.code], [Key.payload]: run.statistics });
    return [banner(report.tone, report.headline), pingBlocks([], report)];
  }
  return run.replies.length ? pingBlocks(run.replies, null) : banner('warn', t('report.noReplies'));
}

function routeBody(kind, run) {
  return run.hops.length ? hopBlocks(run.hops, kind) : banner('warn', t('report.noHops'));
}

function webBody(kind, run) {
  if (!run.result) return banner('warn', t('report.noResult'));
  const message = { [Key.code]: run.code, [Key.payload]: run.result };
  if (kind === 'http') return httpBlocks(message, run.url);
  const report = certReport(message, Date.parse(run.endedAt || '') || Date.now());
  return [banner(report.tone, report.headline), report.info ? certFacts(report) : null];
}

const BODIES = {
  [Task.ping]: pingBody, [Task.multiPing]: pingBody, [Task.mtr]: routeBody, [Task.tr]: routeBody,
  http: webBody, cert: webBody, check: (kind, run) => checkBlocks(run), [Task.media]: (kind, run) => (run.outcome === 'fail' ? banner('bad', codeText(run.code)) : mediaBlocks(run)),
};

const adaptersCard = (info) => card(t('adaptersTitle'), null, adapterBlocks(info));

function clientCard(model) {
  const s = model.client ? basicInfo(model.client) : null;
  const urls = model.loginedUrls ? Object.keys(model.loginedUrls).sort() : [];
  return card(t('tab.client'), null,
    s ? kv([[t('version'), s.version, true], [t('build'), s.build], [t('memlogLevel'), t('level.' + s.level)]]) : null,
    urls.length ? table([{ label: t('service') }, { label: t('address') }], urls.map((k) => h('tr', {},
      h('td', { text: k }), h('td', { class: 'mono', text: String(model.loginedUrls[k] || t('notSet')) }))), { maxHeight: 320 }) : null);
}

// Cards the viewer draws; the runs after them are counted, so a file of many runs shows at once.
export const MAX_CARDS = 200;

// What a read export shows, below its banner: one card per part, each drawn on its own, so a part
// that cannot be drawn joins `skipped` (its name in the file) and the others still show.
export function exportSections(model, evidence, skipped = []) {
  const guarded = (where, make) => {
    try { return make(); } catch (e) { skipped.push(where); return null; }
  };
  const runs = model.runs.slice(0, MAX_CARDS);
  const hidden = model.runs.length - runs.length;
  return [
    ...runs.map(({ kind, run, where }) => guarded(where, () => runCard(kind, run, evidence, BODIES[kind](kind, run)))),
    hidden > 0 ? banner('info', t('viewer.moreRuns', { n: num(hidden), shown: num(runs.length) })) : null,
    model.networkInfo ? guarded('networkTest.networkInfo', () => adaptersCard(model.networkInfo)) : null,
    model.client || model.loginedUrls ? guarded('appSetting', () => clientCard(model)) : null,
    ...model.other.map(([name, value]) => guarded(name, () => card(name, null, pretty(value)))),
  ].filter(Boolean);
}

// The banner's line: file, export time, client version.
function summaryVars(model, fileName) {
  return { file: fileName, at: model.exportedAt ? dateTime(model.exportedAt) : '—', version: model.version || '—' };
}
export function exportSummary(model, fileName) { return t('viewer.summary', summaryVars(model, fileName)); }

// The viewer over `main`. enter() and leave() tell the page to hand `main` over and take it back;
// served: true when korvo-diag serves one file and there is no live page to go back to.
export function createViewer({ main, evidence, enter, leave }) {
  let active = false;
  let served = false;
  const picker = h('input', { type: 'file', accept: '.json,application/json', class: 'offscreen', 'aria-label': t('viewer.open') });
  picker.addEventListener('change', () => { if (picker.files[0]) openFile(picker.files[0]); picker.value = ''; });
  const openButton = () => button(t('viewer.open'), () => picker.click(), { icon: 'folder', kind: 'small' });
  const topButton = openButton();
  topButton.id = 'open-export';
  topButton.title = t('viewer.open');
  topButton.setAttribute('aria-label', t('viewer.open'));

  function show(model, fileName) {
    const skipped = [...model.skipped];
    const sections = exportSections(model, evidence, skipped);
    const notes = skipped.length ? banner('warn', says('viewer.skipped', { n: skipped.length, what: skipped.join(', ') })) : null;
    fill(main, h('div', { class: 'viewer' },
      header(t('viewer.title'), says('viewer.summary', summaryVars(model, fileName)), openButton(),
        served ? null : button(t('viewer.leave'), close, { kind: 'small' })),
      banner('info', t('viewer.readOnly')), notes,
      h('div', { class: 'stack mt' }, sections.length ? sections : empty(t('viewer.nothing')))));
    // A served file has no live client behind it: the top line names the client that exported it.
    if (served && model.version) fill(document.getElementById('client-line'), says('clientLine', { version: model.version }, TITLE_CHARS));
    if (!active) { active = true; enter(); }
  }
  // A file's text: shown when it is an export, refused with one sentence otherwise.
  function open(text, fileName, size) {
    const model = readExport(text, size);
    if (model.error) { refuse(says(model.error, { file: fileName })); return; }
    try { show(model, fileName); } catch (e) { refuse(says('viewer.failed', { file: fileName })); }
  }
  // With a live page behind, what it shows stays; a served file has nothing else to show.
  function refuse(sentence) {
    if (!served) { toast(sentence, 'bad'); return; }
    fill(main, h('div', { class: 'viewer' }, header(t('viewer.title'), t('viewer.dropHint'), openButton()), banner('bad', sentence)));
    if (!active) { active = true; enter(); }
  }
  function openFile(file) {
    if (file.size > MAX_EXPORT_BYTES) { refuse(says('viewer.tooLarge', { file: file.name })); return; }
    file.text().then((text) => open(text, file.name, file.size), () => refuse(says('viewer.unreadable', { file: file.name })));
  }
  function close() { active = false; leave(); }

  document.addEventListener('dragover', (e) => { if (e.dataTransfer && [...e.dataTransfer.types].includes('Files')) e.preventDefault(); });
  document.addEventListener('drop', (e) => {
    const file = e.dataTransfer && e.dataTransfer.files[0];
    if (!file) return;
    e.preventDefault();
    openFile(file);
  });
  document.body.append(picker);

  return {
    get active() { return active; },
    openButton: topButton,
    // Asks the page server for the file of `serve --view`; true when there is one.
    fromServer() {
      return fetch(SERVED_EXPORT, { cache: 'no-store' }).then((r) => (r.ok ? r.json() : {})).then((doc) => {
        if (!doc || typeof doc.text !== 'string') return false;
        served = true;
        open(doc.text, String(doc.file || ''), new Blob([doc.text]).size);
        return true;
      }, () => false);
    },
  };
}

// Wiring of the Advanced Diagnostics page. It talks to the diagnostics module only through
// window.korvoSdk.js2native(text) and window.korvoSdk.native2js(argument).
import { Command, Key, MsgType, StoreOp, idSource } from './protocol.js';
import { t, language, failureText } from './text.js';
import { h, fill, icon, toast, sections, header, stopLatestRun } from './dom.js';
import { createBridge, createSocket } from './connection.js';
import { addRun, keptResults, historyWith, storeValue } from './session.js';
import { createCheckView } from './views/check.js';

// Settles once the browser has drawn what the document holds now; in a window that draws
// nothing (hidden), after a while all the same.
const nextPaint = () => new Promise((resolve) => {
  requestAnimationFrame(() => setTimeout(resolve));
  setTimeout(resolve, 500);
});
// Only the check's modules come before the first words; the rest is read once the check is
// drawn.
const theRest = () => Promise.all([
  import('./views/adapters.js'), import('./views/ping.js'), import('./views/route.js'), import('./views/http.js'),
  import('./views/cert.js'), import('./views/media.js'), import('./views/client.js'), import('./views/policies.js'),
  import('./views/experiments.js'), import('./views/telemetry.js'), import('./views/webview.js'),
  import('./views/lifecycle.js'), import('./views/records.js'), import('./views/export.js'), import('./evidence.js'),
  import('./views/viewer.js'),
]).then(([{ createAdaptersView }, { createPingView }, { createRouteView }, { createHttpView }, { createCertView },
  { createMediaView }, { createClientTab }, { createPoliciesTab }, { createExperimentsTab }, { createTelemetryView },
  { createWebviewView }, { createLifecycleView }, { createRecordsView }, { createExportTab }, { evidenceActions },
  { createViewer }]) => ({
  createAdaptersView, createPingView, createRouteView, createHttpView, createCertView, createMediaView, createClientTab,
  createPoliciesTab, createExperimentsTab, createTelemetryView, createWebviewView, createLifecycleView,
  createRecordsView, createExportTab, evidenceActions, createViewer,
}));

const RESULTS_KEY = 'korvo.diagnostics.results';
const sdk = window.korvoSdk || (window.korvoSdk = {});
const hostView = typeof sdk.js2native === 'function';
const socket = hostView ? null : createSocket({
  onMessage: (text) => bridge.receive(text),
  onStatus: connectionStatus,
  onClosed: (kind) => overlay(kind),
});
let viewer = null;  // an opened export; while it shows, nothing goes to the module
const bridge = createBridge({ ids: idSource(Date.now()), send: (text) => {
  if (viewer && viewer.active) return;
  if (hostView) sdk.js2native(text); else socket.send(text);
} });
sdk.native2js = (argument) => bridge.receive(argument);
const errorToast = (failure) => toast(failureText(failure), 'bad');

// What this session tested. In a browser the results are kept per origin, which is one run of
// korvo-diag serve: a reload, and a window that takes the page over, show and export the same
// runs. The History store is read before each change, so a reload or another window adds to it
// instead of replacing it.
const storage = (() => {
  try { return hostView ? window.sessionStorage : window.localStorage; } catch (e) { return null; }
})();
let historyQueue = Promise.resolve();  // one History change at a time
const kept = keptResults(storage, RESULTS_KEY);
const session = {
  get results() { return kept.read(); },
  clear() { kept.clear(); },
  addRun(member, kind, run) { kept.change((results) => addRun(results, member, kind, run)); },
  setValue(member, key, value) { session.merge(member, { [key]: value }); },
  merge(member, values) {
    kept.change((results) => { results[member] = { ...(results[member] || {}), ...values }; });
  },
  remember(kind, target) {
    const entry = { kind, target, at: new Date().toISOString() };
    historyQueue = historyQueue
      .then(() => bridge.store(Command.history, StoreOp.get))
      .then((m) => bridge.store(Command.history, StoreOp.overwrite, historyWith((m || {})[Key.payload], entry)))
      .catch(() => {});
  },
};

// The certificate of the last check, shown on the Client tab too.
const certs = (() => {
  let last = null;
  const listeners = [];
  return { get: () => last, set(c) { last = c; listeners.forEach((fn) => fn()); }, listen: (fn) => listeners.push(fn) };
})();

let later = null;  // the rest, once start() has drawn the check
let loaded = null;  // what `later` brought
// A run's evidence is drawn when it ends, long after the rest has come.
const evidence = (kind, run) => loaded.evidenceActions(kind, run);
const context = { bridge, session, certs, errorToast, evidence, hostView };

function networkTab() {
  // The one-click check comes first: who opens this page mostly wants to know whether it works.
  const nav = sections([
    ['check', t('net.check'), () => createCheckView(context)],
    ['adapters', t('net.adapters'), () => later.then((v) => v.createAdaptersView(context))],
    ['ping', t('net.ping'), () => later.then((v) => v.createPingView(context))],
    ['route', t('net.route'), () => later.then((v) => v.createRouteView(context))],
    ['http', t('net.http'), () => later.then((v) => v.createHttpView(context))],
    ['cert', t('net.cert'), () => later.then((v) => v.createCertView(context))],
    ['media', t('net.media'), () => later.then((v) => v.createMediaView(context))],
  ], 'check');
  return { el: h('div', {}, header(t('tab.network'), t('network.lead')), nav.el), show: nav.show, hide: nav.hide, nav };
}
function dataTab(v) {
  const nav = sections([
    ['telemetry', t('data.telemetry'), () => v.createTelemetryView(context)], ['webview', t('data.webview'), () => v.createWebviewView(context)],
    ['lifecycle', t('data.lifecycle'), () => v.createLifecycleView(context)], ['records', t('data.records'), () => v.createRecordsView(context)],
  ], 'telemetry');
  bridge.on(MsgType.newEvent, () => { if (nav.views.telemetry.refresh) nav.views.telemetry.refresh(); });
  return { el: h('div', {}, header(t('dataTitle'), t('dataLead')), nav.el), show: nav.show, hide: nav.hide, nav };
}

// The Network tab is made at start, the others (v: what `later` brought) when the rest has come.
const TABS = [
  ['network', 'network', networkTab], ['client', 'client', (v) => v.createClientTab(context)],
  ['policies', 'policy', (v) => v.createPoliciesTab(context)], ['experiments', 'flask', (v) => v.createExperimentsTab(context)],
  ['data', 'data', dataTab], ['export', 'export', (v) => v.createExportTab(context)],
];
const isTab = (key) => TABS.some(([k]) => k === key);
const tabs = {};
let currentTab = null;
let allTabs = null;  // settles when every tab is made

let tabChosen = false;  // a person or the address picked a tab: the remembered one does not replace it
// remember: false for the tab shown before the remembered one is known.
function selectTab(key, focus, { remember = true } = {}) {
  if (viewer && viewer.active) return;
  if (remember) tabChosen = true;
  if (!tabs[key]) { allTabs.then(() => selectTab(key, focus, { remember })); return; }
  if (currentTab && currentTab !== key && tabs[currentTab].hide) tabs[currentTab].hide();
  currentTab = key;
  for (const b of document.querySelectorAll('.tab')) {
    const on = b.dataset.key === key;
    b.setAttribute('aria-selected', String(on));
    b.tabIndex = on ? 0 : -1;
    if (on && focus) b.focus();
  }
  const main = document.getElementById('main');
  main.setAttribute('aria-labelledby', 'tab-' + key);
  // The page's own settings survive a restart through the module's LocalData store.
  if (remember) bridge.store(Command.localData, StoreOp.update, { lastTab: key }).catch(() => {});
  fill(main, tabs[key].el);
  tabs[key].show();
  if (location.hash !== '#' + key) window.history.replaceState(null, '', '#' + key);
}

function buildShell() {
  document.documentElement.lang = language();
  document.title = t('title');
  document.querySelectorAll('[data-i18n]').forEach((el) => { el.textContent = t(el.dataset.i18n); });
  const bar = document.getElementById('tabs');
  bar.setAttribute('aria-label', t('title'));
  for (const [key, iconName] of TABS) {
    bar.append(h('button', { type: 'button', class: 'tab', role: 'tab', id: 'tab-' + key, 'data-key': key,
      'aria-controls': 'main', onclick: () => selectTab(key) }, icon(iconName), h('span', { text: t('tab.' + key) })));
  }
  // Arrow keys move between tabs, as in any tab list.
  bar.addEventListener('keydown', (e) => {
    const keys = TABS.map(([k]) => k);
    const i = keys.indexOf(currentTab);
    const moves = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: keys.length - 1 };
    if (!(e.key in moves)) return;
    e.preventDefault();
    selectTab(keys[(moves[e.key] + keys.length) % keys.length], true);
  });
  document.getElementById('main').setAttribute('role', 'tabpanel');
  // Esc stops the running test, wherever the keyboard is; an open dialog keeps its own Esc.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape' || e.defaultPrevented || !document.getElementById('overlay').hidden) return;
    if (stopLatestRun()) e.preventDefault();
  });
}

function listenForNotifications() {
  bridge.on(MsgType.settingChange, (m) => toast(t('note.settingChangeText', {
    dv: t(m[Key.dataViewStatus] ? 'on' : 'off'), tp: t(m[Key.tpStatEnable] ? 'on' : 'off') }), 'info', t('note.settingChange')));
  bridge.on(MsgType.dataViewer, () => { toast(t('note.dataViewer')); selectTab('data'); });
  bridge.on(MsgType.testCert, (m) => {
    toast(t('note.testCert', { url: m[Key.url] || '' }));
    selectTab('network');
    tabs.network.nav.select('cert');
    if (m[Key.url]) tabs.network.nav.ready.then(() => tabs.network.nav.views.cert.check(m[Key.url]));
  });
  bridge.on(MsgType.testMeeting, () => toast(t('note.testMeeting')));
  bridge.on(MsgType.ptLogined, () => toast(t('note.PTLogined'), 'ok'));
  bridge.on(MsgType.newEvent, () => toast(t('note.newEvent')));
}

let lastStatus = 'connecting';
function connectionStatus(kind) {
  lastStatus = kind;
  if (viewer && viewer.active) return;
  const el = document.getElementById('conn');
  el.className = 'status ' + kind;
  document.getElementById('conn-text').textContent =
    t(kind === 'online' ? 'connected' : kind === 'offline' ? 'disconnected' : 'connecting');
}
function overlay(kind) {
  const box = document.getElementById('overlay');
  box.hidden = !kind;
  if (!kind) return;
  // Whatever ran here ended, or goes on, out of this window's sight.
  bridge.abandonTasks();
  document.getElementById('overlay-title').textContent = t(kind === 'taken' ? 'takenTitle' : 'lostTitle');
  document.getElementById('overlay-text').textContent = t(kind === 'taken' ? 'takenText' : 'lostText');
  const again = document.getElementById('overlay-retry');
  again.textContent = t(kind === 'taken' ? 'useHere' : 'reconnect');
  again.onclick = () => socket.open(() => { overlay(null); resume(); });
  again.focus();
}

// A page that (re)starts first stops what an earlier load left running: its reports would
// come under call ids nobody listens to, and its tasks would hold the providers.
function resume() {
  bridge.stopTasks([]).catch(() => {});
  if (currentTab) selectTab(currentTab);
  tabs.client.loadInfo();
}

// The tab the address names, else the Network tab, shown at once: the remembered tab needs the
// module's answer, and the page must not stay blank waiting for it.
function firstTab() {
  const named = (location.hash || '').slice(1);
  if (isTab(named)) selectTab(named);
  else selectTab('network', false, { remember: false });
}

function begin() {
  bridge.stopTasks([]).catch(() => {});
  if (!tabChosen) {
    bridge.store(Command.localData, StoreOp.get).then((m) => {
      const last = storeValue((m || {})[Key.payload], 'lastTab');
      if (!tabChosen && isTab(String(last)) && last !== currentTab) selectTab(last, false, { remember: false });
    }, () => {});
  }
  tabs.client.loadInfo();
}

function viewMode() {
  viewer = loaded.createViewer({
    main: document.getElementById('main'), evidence,
    enter() {
      document.body.classList.add('viewing');
      document.getElementById('conn').className = 'status viewing';
      document.getElementById('conn-text').textContent = t('viewer.status');
    },
    leave() {
      document.body.classList.remove('viewing');
      connectionStatus(lastStatus);
      selectTab(currentTab || 'network');
    },
  });
  document.getElementById('conn').before(viewer.openButton);
}

function start() {
  buildShell();
  later = nextPaint().then(theRest);
  tabs.network = networkTab();
  allTabs = later.then((v) => {
    loaded = v;
    for (const [key, , make] of TABS) if (!tabs[key]) tabs[key] = make(v);
    return tabs.network.nav.ready;
  });
  firstTab();
  // The client may tell the page something before the rest has come.
  listenForNotifications();
  // The module is spoken to once every view can hear it.
  allTabs.then(() => {
    viewMode();
    if (hostView) begin();
    else viewer.fromServer().then((served) => { if (!served) socket.open(begin); });
  });
}
// index.html's own heading (marked for Element Timing) is shown before the page is built: the
// building would hold up that frame. A browser that reports no such paint, or a slow one, waits
// no longer than 100 ms.
new Promise((resolve) => {
  if (typeof PerformanceObserver === 'function' && (PerformanceObserver.supportedEntryTypes || []).includes('element')) {
    new PerformanceObserver((list, observer) => { observer.disconnect(); resolve(); }).observe({ type: 'element', buffered: true });
  }
  setTimeout(resolve, 100);
}).then(start);

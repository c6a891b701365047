// The client: version, memory log, usage statistics, logs, phone test, service addresses and
// the certificate of the last check.
import { Key, Command, Cert, Web, ExportMember } from '../protocol.js';
import { t, dateTime, failureText } from '../text.js';
import { h, fill, card, cardWithActions, header, button, field, kv, table, banner, empty, pretty, toast } from '../dom.js';
import { certActions } from './cert.js';

export const MEMLOG_LEVELS = ['all', 'func', 'dbg', 'info', 'warning', 'error', 'fatal'];

// What the Basic information card says about a GetBasicInfo payload.
export function basicInfo(p) {
  return {
    version: p[Key.clientVer] || '—',
    build: t(p[Key.isRelease] === false ? 'debug' : 'release'),
    level: MEMLOG_LEVELS.includes(p[Key.memlogLevel]) ? p[Key.memlogLevel] : 'all',
    autosave: Boolean(p[Key.memlogEnable]),
    usage: typeof p[Key.tpStatEnable] === 'boolean' ? p[Key.tpStatEnable] : null,
    usageMandatory: typeof p[Key.tpStatMandatory] === 'boolean' ? p[Key.tpStatMandatory] : null,
  };
}

export function createClientTab({ bridge, session, certs, errorToast, hostView }) {
  const level = h('select', { 'aria-label': t('memlogLevel') }, MEMLOG_LEVELS.map((l) => h('option', { value: l, text: t('level.' + l) })));
  const autosave = h('input', { type: 'checkbox', role: 'switch' });
  const usage = h('input', { type: 'checkbox', role: 'switch' });
  const usageNote = h('span', { class: 'pill', hidden: true, text: t('managedByPolicy') });
  const info = h('div', {}, empty(t('loading')));
  const phoneOut = h('div');
  const urlsOut = h('div', {}, h('p', { class: 'muted', text: t('noData') }));
  const certOut = h('div');
  const actions = certActions(bridge, errorToast, hostView);

  function applySettings(m) {
    const s = basicInfo(m);
    if (s.usage != null) usage.checked = s.usage;
    if (s.usageMandatory != null) { usage.disabled = s.usageMandatory; usageNote.hidden = !s.usageMandatory; }
  }
  bridge.on('settingChange', applySettings);
  function loadInfo() {
    return bridge.command(Command.basicInfo).then((m) => {
      const p = m[Key.payload] || {};
      const s = basicInfo(p);
      session.merge(ExportMember.appSetting, p);
      level.value = s.level;
      autosave.checked = s.autosave;
      applySettings(p);
      fill(document.getElementById('client-line'), t('clientLine', { version: s.version }));
      fill(info, kv([[t('version'), h('span', { id: 'client-version', class: 'mono', text: s.version })], [t('build'), s.build]]));
    }).catch((m) => fill(info, banner('bad', failureText(m))));
  }
  level.addEventListener('change', () => {
    bridge.command(Command.setMemlogLevel, { [Key.memlogLevel]: level.value }, { quiet: true })
      .then(() => toast(t('levelSet', { level: t('level.' + level.value) }), 'ok'), errorToast);
  });
  autosave.addEventListener('change', () => {
    bridge.command(Command.setAutosave, { [Key.memlogEnable]: autosave.checked }, { quiet: true })
      .then(() => toast(t('settingSaved'), 'ok'), (m) => { autosave.checked = !autosave.checked; errorToast(m); });
  });
  usage.addEventListener('change', () => {
    bridge.command(Command.setAutosave, { [Key.tpStatEnable]: usage.checked }, { quiet: true })
      .then(() => toast(t('settingSaved'), 'ok'), (m) => { usage.checked = !usage.checked; errorToast(m); });
  });
  function responseBody(m) {
    const text = m[Key.httpResp] ?? (m[Key.payload] || {})[Key.httpResp];
    if (!text) return null;
    try { return h('div', { class: 'mt' }, pretty(JSON.parse(text))); } catch (e) { return h('pre', { class: 'json mt', text }); }
  }
  function phoneTest() {
    fill(phoneOut, h('p', { class: 'muted mt', text: t('loading') }));
    bridge.command(Command.visitHttp, { [Key.method]: 'get', [Key.reqType]: 'getUserSipConf', [Key.urlParam]: 'from=netDiag' })
      .then((m) => fill(phoneOut, banner('ok', t('phoneOk', { status: m[Web.httpCode] ?? (m[Key.payload] || {})[Web.httpCode] ?? '—' })), responseBody(m)))
      .catch((m) => fill(phoneOut, banner('bad', failureText(m)), m && m[Key.httpResp] ? responseBody(m) : null));
  }
  function loadUrls() {
    bridge.command(Command.loginedUrls).then((m) => {
      const p = m[Key.payload] || {};
      session.setValue(ExportMember.appSetting, 'loginedUrls', p);
      const keys = Object.keys(p).sort((a, b) => (!p[a] - !p[b]) || a.localeCompare(b));
      fill(urlsOut, table([{ label: t('service') }, { label: t('address') }],
        keys.map((k) => h('tr', {}, h('td', { text: k }), h('td', { class: p[k] ? 'mono' : 'muted', text: p[k] || t('notSet') }))), { maxHeight: 320 }));
    }).catch((m) => fill(urlsOut, banner('bad', failureText(m))));
  }
  function renderCert() {
    const c = certs.get();
    if (!c) { fill(certOut, h('p', { class: 'muted', text: t('noCert') })); return; }
    fill(certOut, kv([[t('url'), c.url, true], [t('subject'), c.info[Cert.subject]], [t('validTo'), dateTime(c.info[Cert.notAfter])]]),
      h('div', { class: 'row mt' },
        button(t('openViewer'), () => actions.view(c.info)),
        button(t('saveLogs'), () => actions.save(c.pem), { icon: 'folder', disabled: !c.pem })));
  }
  certs.listen(renderCert);
  renderCert();
  bridge.on('PTLogined', () => loadUrls());

  const el = h('div', {},
    header(t('clientTitle'), t('clientLead')),
    h('div', { class: 'grid2' },
      card(t('basicInfo'), null, info,
        h('div', { class: 'mt' }, field(t('memlogLevel'), level)),
        h('div', { class: 'stack mt', style: 'gap:12px' },
          h('label', { class: 'switch' }, autosave, t('autosave')),
          h('label', { class: 'switch' }, usage, t('usageStats'), usageNote))),
      card(t('logs'), t('logsLead'),
        h('div', { class: 'row' },
          button(t('exportMemlog'), () => bridge.command(Command.exportMemlog, {}, { quiet: true })
            .then(() => toast(t('memlogExported'), 'ok'), errorToast), { icon: 'download', kind: 'primary' }),
          button(t('openLogFolder'), () => bridge.command(Command.openLogFolder, { [Key.type]: 'memlog' }, { quiet: true })
            .then(() => toast(t('folderOpened'), 'ok'), errorToast), { icon: 'folder' })),
        h('h3', { class: 'mt', text: t('certs') }),
        h('p', { class: 'muted small', text: t('certsLead') }),
        h('div', { class: 'mt' }, certOut)),
      card(t('phone'), t('phoneLead'), button(t('runPhone'), phoneTest, { icon: 'play' }), phoneOut),
      cardWithActions(t('urls'), t('urlsLead'), [button(t('load'), loadUrls, { icon: 'refresh' })], urlsOut)));
  let loaded = false;
  // The basic information is loaded by the page when it connects (loadInfo), not again here: a
  // second answer arriving late would undo a level the user just chose.
  return { el, show() { if (!loaded) { loaded = true; loadUrls(); } }, loadInfo };
}

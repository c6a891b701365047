// Small builders for the page's elements. Browser only; nothing here runs at import time.
import { t, num, failureText, visible, shortened, SHOWN_CHARS } from './text.js';
import { Key, StopType } from './protocol.js';

const SVG = 'http://www.w3.org/2000/svg';

export function h(tag, props, ...kids) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v == null || v === false) continue;
    if (k === 'class') el.className = v;
    else if (k === 'text') el.textContent = visible(v);
    else if (k === 'style') el.style.cssText = v;  // through the CSSOM: the page allows no inline styles
    else if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
    else el.setAttribute(k, v === true ? '' : v);
  }
  append(el, kids);
  return el;
}
export function append(el, kids) {
  for (const kid of kids.flat(Infinity)) {
    if (kid == null || kid === false) continue;
    el.append(kid instanceof Node ? kid : visible(kid));
  }
  return el;
}
export function fill(el, ...kids) { el.replaceChildren(); return append(el, kids); }
// A sentence of the catalogue with each value in its own <bdi>, so no value reorders the words
// around it: for values from outside (file names, hosts, texts the module passed on), each cut
// after `limit` characters.
export function says(key, vars, limit = SHOWN_CHARS) {
  const text = t(key);
  const out = [];
  let last = 0;
  for (const m of text.matchAll(/\{(\w+)\}/g)) {
    const value = Object.hasOwn(vars, m[1]) && vars[m[1]] != null ? h('bdi', { text: shortened(vars[m[1]], limit) }) : m[0];
    out.push(text.slice(last, m.index), value);
    last = m.index + m[0].length;
  }
  out.push(text.slice(last));
  return out;
}
export function svg(tag, attrs) {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === 'style') el.style.cssText = v;
    else el.setAttribute(k, v);
  }
  return el;
}
export function icon(name) {
  const el = svg('svg', { 'aria-hidden': 'true', focusable: 'false' });
  el.append(svg('use', { href: 'icons.svg#' + name }));
  return el;
}
export function button(label, onclick, opts = {}) {
  return h('button', { type: 'button', class: 'btn ' + (opts.kind || ''), onclick, disabled: opts.disabled },
    opts.icon ? icon(opts.icon) : null, label);
}
export function card(title, lead, ...body) {
  return h('section', { class: 'card' },
    h('div', { class: 'card-head' }, h('div', {}, h('h2', {}, title), lead ? h('p', {}, lead) : null)),
    body);
}
export function cardWithActions(title, lead, actions, ...body) {
  const c = card(title, lead, ...body);
  append(c.firstChild, [h('div', { class: 'row' }, actions)]);
  return c;
}
export function header(title, lead, ...actions) {
  return h('div', { class: 'panel-head' }, h('div', {}, h('h2', {}, title), h('p', {}, lead)),
    actions.length ? h('div', { class: 'row' }, actions) : null);
}
// tone: ok, warn, bad, info.
export function banner(tone, text) {
  return h('div', { class: 'banner ' + tone, role: tone === 'bad' ? 'alert' : null },
    icon(tone === 'ok' ? 'check' : tone === 'info' ? 'info' : 'alert'), h('span', {}, text));
}
export function empty(text) { return h('div', { class: 'empty' }, h('img', { src: 'empty.svg', alt: '' }), h('p', { text })); }
// Rows a table draws; the rest are counted below it, so a huge list cannot stall the page.
export const MAX_ROWS = 500;
// columns: [{label, num}]; rows: <tr> elements, or a function making the <tr> of one item of
// opts.items (then only the drawn items are made).
export function table(columns, rows, opts = {}) {
  const head = h('tr', {}, columns.map((c) => h('th', { class: c.num ? 'num' : null, scope: 'col', text: c.label })));
  const all = typeof rows === 'function' ? opts.items : rows.flat(Infinity).filter(Boolean);
  const drawn = all.slice(0, MAX_ROWS);
  const more = all.length - drawn.length;
  const wrap = h('div', { class: 'table-wrap', style: opts.maxHeight ? `max-height:${opts.maxHeight}px` : null },
    h('table', {}, h('thead', {}, head), h('tbody', {}, typeof rows === 'function' ? drawn.map(rows) : drawn)));
  if (more <= 0) return wrap;
  return h('div', {}, wrap, h('p', { class: 'muted small', text: t('moreRows', { n: num(more), shown: num(drawn.length) }) }));
}
// pairs: [label, value, mono].
export function kv(pairs) {
  return h('dl', { class: 'kv' }, pairs.filter(Boolean).map(([k, v, mono]) => [
    h('dt', { text: k }), h('dd', { class: mono ? 'mono' : null }, v == null || v === '' ? '—' : v)]));
}
export function field(label, control, grow) {
  return h('label', { class: 'field' + (grow ? ' grow' : '') }, h('span', { text: label }), control);
}
export function segmented(options, value, onchange) {
  const group = h('div', { class: 'seg', role: 'group' });
  for (const [v, label] of options) {
    group.append(h('button', {
      type: 'button', 'aria-pressed': String(v === value),
      onclick: (event) => {
        for (const b of group.children) b.setAttribute('aria-pressed', String(b === event.currentTarget));
        onchange(v);
      },
    }, label));
  }
  return group;
}
export function stat(label, value, tone) {
  return h('div', { class: 'stat' + (tone ? ' ' + tone : '') }, h('b', { text: value }), h('span', { text: label }));
}
// A row of figures: [label, value, tone] each.
export function stats(rows) {
  return h('div', { class: 'stats' }, rows.filter(Boolean).map(([label, value, tone]) => stat(label, value, tone)));
}
// A value as JSON: each long string cut as any shown value is, the whole bounded too.
export function pretty(value) {
  const cut = (k, v) => (typeof v === 'string' ? shortened(v) : v);
  let text;
  try { text = JSON.stringify(value, cut, 2); } catch (e) { text = String(value); }
  return h('pre', { class: 'json' }, visible(text ?? 'null', 16 * SHOWN_CHARS));
}
export function toast(text, kind = 'info', title = null) {
  const box = document.getElementById('toasts');
  const el = h('div', { class: 'toast' }, icon(kind === 'bad' ? 'alert' : kind === 'ok' ? 'check' : 'info'),
    h('div', {}, title ? h('b', { text: title }) : null, text));
  box.append(el);
  setTimeout(() => el.remove(), kind === 'bad' ? 8000 : 3500);
  while (box.children.length > 4) box.firstChild.remove();
}
export function targetInput(value, placeholder = t('targetHint')) {
  return h('input', { type: 'text', value, spellcheck: 'false', autocomplete: 'off', placeholder });
}
// Puts a text on the clipboard; where the browser refuses, through a selected text area.
export function copyText(text) {
  const fallback = () => {
    const area = h('textarea', { readonly: true, class: 'offscreen' });
    area.value = text;
    document.body.append(area);
    area.select();
    const done = document.execCommand('copy');
    area.remove();
    return done ? Promise.resolve() : Promise.reject(new Error('copy refused'));
  };
  if (navigator.clipboard && navigator.clipboard.writeText) return navigator.clipboard.writeText(text).catch(fallback);
  return fallback();
}
// Saves a text as a file through the browser.
export function download(name, text, type) {
  const link = h('a', { href: URL.createObjectURL(new Blob([text], { type })), download: name });
  document.body.append(link);
  link.click();
  setTimeout(() => { URL.revokeObjectURL(link.href); link.remove(); }, 0);
}

// A section with a side list of views; a view may stop what it runs when it is left (hide). A
// view whose module is still on its way is made by a promise and drawn when it comes.
export function sections(entries, initial) {
  const side = h('div', { class: 'side', role: 'navigation' });
  const content = h('div', { class: 'stack' });
  const views = {};
  let current = null;
  let shown = false;  // the current view was asked to show
  const select = (key, show = true) => {
    if (current && current !== key && views[current] && views[current].hide) views[current].hide();
    current = key;
    shown = show;
    for (const b of side.children) b.setAttribute('aria-current', String(b.dataset.key === key));
    if (!views[key]) { content.replaceChildren(); return; }
    fill(content, views[key].el);
    if (show) views[key].show();
  };
  const made = entries.map(([key, label, make]) => {
    side.append(h('button', { type: 'button', 'data-key': key, onclick: () => select(key) }, label));
    const view = make();
    if (typeof view.then !== 'function') { views[key] = view; return view; }
    return view.then((comes) => {
      views[key] = comes;
      if (current === key) select(key, shown);
      return comes;
    });
  });
  select(initial, false);
  return {
    el: h('div', { class: 'split' }, side, content), select, views, ready: Promise.all(made),
    get current() { return current; },
    show() { shown = true; if (views[current]) views[current].show(); },
    hide() { shown = false; if (views[current] && views[current].hide) views[current].hide(); },
  };
}

// A run's progress line: elapsed time against the planned duration.
export function progressLine() {
  const text = h('span');
  const bar = h('i');
  const el = h('div', { class: 'progress', hidden: true }, h('div', { class: 'bar' }, bar), text);
  let timer = null;
  let started = 0;
  return {
    el,
    // total 0: a run of unknown length (a visit, a handshake) shows its elapsed time alone.
    start(total, describe) {
      started = Date.now();
      el.hidden = false;
      bar.style.transition = '';
      el.classList.toggle('open', !total);
      const tick = () => {
        const elapsed = Math.round((Date.now() - started) / 1000);
        bar.style.width = Math.min(100, (100 * elapsed) / Math.max(1, total)) + '%';
        text.textContent = describe(elapsed, total);
      };
      tick();
      clearInterval(timer);
      timer = setInterval(tick, 500);
      this.refresh = tick;
    },
    refresh() {},
    hide() { clearInterval(timer); el.hidden = true; },
    // The last tick can be up to half a second old: the time is taken once more, and a report
    // arriving after the end changes the line no more.
    end(label) {
      clearInterval(timer);
      this.refresh();
      this.refresh = () => {};
      bar.style.transition = 'none';  // full at once, not a moment after the word
      bar.style.width = '100%';
      text.textContent = label + ' · ' + text.textContent;
    },
  };
}

// Runs going on in any view, latest last: Esc stops the latest.
const runsGoing = [];
export function stopLatestRun() {
  const run = runsGoing[runsGoing.length - 1];
  if (run) run.stop();
  return Boolean(run);
}

// A start/stop button pair for a run.
export function runButtons(onStart, label = t('start')) {
  let run = null;
  const startButton = button(label, () => onStart(), { kind: 'primary', icon: 'play' });
  const stopButton = button(t('stop'), () => run && run.stop(), { icon: 'stop' });
  stopButton.hidden = true;
  return {
    els: [startButton, stopButton],
    running(task) {
      if (task.over) return;  // it ended before it was shown as running
      run = task; runsGoing.push(task);
      startButton.hidden = true; stopButton.hidden = false; stopButton.focus();
    },
    idle() {
      if (runsGoing.includes(run)) runsGoing.splice(runsGoing.indexOf(run), 1);
      run = null; startButton.hidden = false; stopButton.hidden = true;
    },
    get busy() { return run != null; },
  };
}

// The target form of a run. Enter in any of its fields starts the run and, when it started,
// takes the keyboard to the results, as a search box does. Handled here: a form with two
// fields and no submit button is not submitted by Enter.
export function runForm(start, buttons, results, ...fields) {
  results.tabIndex = -1;
  const go = () => { start(); if (buttons.busy) results.focus(); };
  return h('form', {
    class: 'row',
    onsubmit: (e) => { e.preventDefault(); go(); },
    onkeydown: (e) => { if (e.key === 'Enter' && e.target.tagName === 'INPUT') { e.preventDefault(); go(); } },
  }, fields, h('div', { class: 'field' }, h('span', { text: '\u00a0' }), h('div', { class: 'row' }, buttons.els)));
}
// Where a view's results go: one region the keyboard can be taken to.
export function resultsRegion(...kids) {
  return h('div', { class: 'results', role: 'region', 'aria-label': t('results') }, kids);
}

// The end of a run as its progress line says it.
export function endLabel(reason, m) {
  if (reason === 'lost') return t('interrupted');
  return t(m && m[Key.stopType] === StopType.manual ? 'stopped' : 'finished');
}
// A run's end: its buttons free again, and the progress line's last word or, when the
// run never started, the reason in `status`.
export function showRunEnd({ buttons, progress, status }, reason, m) {
  buttons.idle();
  if (reason === 'fail') { progress.hide(); fill(status, banner('bad', failureText(m))); }
  else progress.end(endLabel(reason, m));
}

// Texts and numbers in the reader's language. Pure: runs under Node as in the browser.
import en from './i18n/en.js';
import de from './i18n/de.js';
import { KNOWN_CODES, Key } from './protocol.js';

const TEXTS = { en, de };

export function pickLanguage(preferred) {
  return (preferred || []).map((l) => String(l).slice(0, 2).toLowerCase()).find((l) => TEXTS[l]) || 'en';
}

function browserLanguages() {
  if (typeof navigator === 'undefined' || typeof document === 'undefined') return ['en'];
  return navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
}

let lang = pickLanguage(browserLanguages());
let numbers = new Map();

export function language() { return lang; }
// Tests switch the language; the page picks it once from the browser.
export function setLanguage(code) { lang = TEXTS[code] ? code : 'en'; numbers = new Map(); }

// Only a catalogue's own string entries count: a key from outside ("__proto__", "toString")
// must not reach Object.prototype.
function entry(catalogue, key) {
  return Object.hasOwn(catalogue, key) && typeof catalogue[key] === 'string' ? catalogue[key] : null;
}
export function tMaybe(key) {
  return entry(TEXTS[lang], key) ?? entry(TEXTS.en, key);
}
export function t(key, vars) {
  const text = tMaybe(key) ?? String(key);
  return vars ? text.replace(/\{(\w+)\}/g, (m, k) => (Object.hasOwn(vars, k) && vars[k] != null ? String(vars[k]) : m)) : text;
}

// Characters that would act on the text around them instead of showing: controls, bidi
// embeddings, overrides and isolates, zero-width marks, line and paragraph separators.
const INVISIBLE = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u061C\u200B-\u200F\u2028-\u202E\u2060-\u2069\uFEFF]/g;
// How much of one value the page shows; the rest is counted, and copy and download keep it.
export const SHOWN_CHARS = 2048;

// A text cut after `limit` characters, with the count of the rest.
export function shortened(value, limit = SHOWN_CHARS) {
  const text = String(value);
  if (text.length <= limit) return text;
  const cut = /[\uD800-\uDBFF]/.test(text[limit - 1]) ? limit - 1 : limit;  // never half a pair
  return text.slice(0, cut) + ' ' + t('moreChars', { n: num(text.length - cut) });
}
// A value from outside as the page shows it: cut, and invisible characters written out as \uXXXX.
export function visible(value, limit = SHOWN_CHARS) {
  return shortened(value, limit).replace(INVISIBLE, (c) => '\\u' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0'));
}

// Every result code the page can meet, as a sentence a person can act on.
export function codeText(code) {
  if (code === 'timeout') return t('noAnswer');
  if (code === 'lost') return t('interrupted');
  return KNOWN_CODES.includes(Number(code)) ? t('code.' + code) : t('code.unknown', { code });
}
export function failureText(failure) {
  return failure && failure[Key.code] != null ? codeText(failure[Key.code]) : t('code.unknown', { code: '?' });
}

function formatter(digits) {
  if (!numbers.has(digits)) {
    numbers.set(digits, new Intl.NumberFormat(lang, { minimumFractionDigits: digits, maximumFractionDigits: digits }));
  }
  return numbers.get(digits);
}
function isNumber(value) { return value != null && value !== '' && Number.isFinite(+value); }

// A number in the reader's way of writing it; "—" for none.
export function num(value, digits = 0) { return isNumber(value) ? formatter(digits).format(+value) : '—'; }
// Milliseconds with two decimals below 10, one above; "—" for none.
export function ms(value) { return isNumber(value) ? formatter(+value < 10 ? 2 : 1).format(+value) : '—'; }
export function msUnit(value) { return isNumber(value) ? ms(value) + ' ms' : '—'; }
export function percent(value, digits = 0) { return isNumber(value) ? num(value, digits) + ' %' : '—'; }
export function bytes(value) {
  if (!isNumber(value)) return '—';
  const n = +value;
  if (n < 1024) return num(n) + ' B';
  if (n < 1024 * 1024) return num(n / 1024, 1) + ' KiB';
  return num(n / (1024 * 1024), 1) + ' MiB';
}
export function dateTime(value) {
  if (value == null || value === '') return '—';
  const date = typeof value === 'number' ? new Date(value > 1e12 ? value : value * 1000) : new Date(value);
  return Number.isNaN(date.getTime()) ? String(value) : dateFormat().format(date);
}
// toLocaleString's own fields, in one formatter per language: toLocaleString builds one per call.
let dates = null;
function dateFormat() {
  if (!dates || dates.lang !== lang) {
    dates = { lang, format: new Intl.DateTimeFormat(lang, { year: 'numeric', month: 'numeric', day: 'numeric',
      hour: 'numeric', minute: '2-digit', second: '2-digit', timeZone: 'UTC', timeZoneName: 'short' }) };
  }
  return dates.format;
}

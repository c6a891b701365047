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

export function t(key, vars) {
  const text = TEXTS[lang][key] ?? TEXTS.en[key] ?? key;
  return vars ? text.replace(/\{(\w+)\}/g, (m, k) => (vars[k] ?? m)) : text;
}
// A text when the language has one for this key, else null (for values the module names).
export function tMaybe(key) {
  return TEXTS[lang][key] ?? TEXTS.en[key] ?? null;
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
  return Number.isNaN(date.getTime()) ? String(value) : date.toLocaleString(lang, { timeZone: 'UTC', timeZoneName: 'short' });
}

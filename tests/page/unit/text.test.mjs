// The catalogues and what the page makes of texts from outside: keys that are not the
// catalogue's own, invisible characters, values too long to draw.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import en from '../../../resources/i18n/en.js';
import de from '../../../resources/i18n/de.js';
import { setLanguage, t, tMaybe, codeText, visible, shortened, SHOWN_CHARS } from '../../../resources/text.js';
import { legacySentence as sentence } from '../../../resources/legacy_check.js';

beforeEach(() => setLanguage('en'));

test('the English and German catalogues have the same keys, each a text with the same placeholders', () => {
  const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
  assert.deepEqual(Object.keys(de).filter((k) => !(k in en)), [], 'keys only German has');
  assert.deepEqual(Object.keys(en).filter((k) => !(k in de)), [], 'keys German lacks');
  for (const key of Object.keys(en)) {
    assert.equal(typeof en[key], 'string', key);
    assert.equal(typeof de[key], 'string', key);
    assert.deepEqual(placeholders(de[key]), placeholders(en[key]), key);
  }
});

test('only the catalogue’s own texts are looked up: a key from a file is shown as it is', () => {
  for (const key of ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf']) {
    assert.equal(t(key), key, key);
    assert.equal(t(key, { x: 1 }), key, key);
    assert.equal(tMaybe(key), null, key);
  }
  // A finding whose keys and figures came from an edited export.
  assert.equal(sentence({ key: '__proto__', figures: {} }), '__proto__');
  assert.equal(sentence({ key: 'check.http.failed', figures: { curl: null } }), t('check.http.failed', { reason: codeText(106033) }));
  assert.equal(t('route', { local: 'a', remote: null, toString: 'x' }), 'From a to {remote}');
});

test('invisible characters are written out, the rest stays as it is', () => {
  const cases = [
    ['right-to-left override', '\u202Egnp.exe', '\\u202Egnp.exe'],
    ['isolates and marks', 'a\u2066b\u2069\u200Fc\u061C', 'a\\u2066b\\u2069\\u200Fc\\u061C'],
    ['controls and zero width', 'x\u0000y\u001B[31m\u007F\u0085\u200B\uFEFF', 'x\\u0000y\\u001B[31m\\u007F\\u0085\\u200B\\uFEFF'],
    ['line separators', 'a\u2028b\u2029c', 'a\\u2028b\\u2029c'],
    ['ordinary text, tabs, new lines and other scripts stay', 'café\tשלום\nعربي 🙂', 'café\tשלום\nعربي 🙂'],
  ];
  for (const [name, input, shown] of cases) assert.equal(visible(input), shown, name);
});

test('a long value is cut with the count of the rest, never inside a surrogate pair', () => {
  const long = 'x'.repeat(200000);
  assert.equal(visible(long), 'x'.repeat(SHOWN_CHARS) + ' … ' + (200000 - SHOWN_CHARS).toLocaleString('en') + ' more characters');
  assert.equal(visible('x'.repeat(SHOWN_CHARS)), 'x'.repeat(SHOWN_CHARS));
  const pairs = 'a' + '🙂'.repeat(10);  // characters 4 and 5 are one emoji
  assert.equal(shortened(pairs, 4), 'a🙂 … 18 more characters');
  setLanguage('de');
  assert.ok(visible(long).endsWith(` … ${(200000 - SHOWN_CHARS).toLocaleString('de')} weitere Zeichen`), 'German count');
});

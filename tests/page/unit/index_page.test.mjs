// index.html's own words show before any script runs; the script then puts the catalogue's
// text in their place, so the two must agree or the page changes its words as it loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import en from '../../../resources/i18n/en.js';

const page = fs.readFileSync(new URL('../../../resources/index.html', import.meta.url), 'utf8');

test('every text index.html draws before the script is the English catalogue’s own', () => {
  const texts = [...page.matchAll(/<(\w+)[^>]*\bdata-i18n="([^"]+)"[^>]*>([^<]*)<\/\1>/g)];
  assert.ok(texts.some(([, , key]) => key === 'tab.network'), 'the Network view’s heading is in the page');
  for (const [, , key, text] of texts) assert.equal(text, en[key], key);
});

// What the module says in words, in the reader's language. Beside its English text the module
// sends a stable key ("reason"); a key the catalogues word is shown in the reader's language,
// anything else (no key, an unknown or malformed one) leaves the module's own text.
import { tMaybe } from './text.js';

const KEY = /^[a-z0-9_]{1,64}$/;

export function reasonText(reason, text) {
  const worded = typeof reason === 'string' && KEY.test(reason) ? tMaybe('reason.' + reason) : null;
  return typeof worded === 'string' ? worded : text;
}

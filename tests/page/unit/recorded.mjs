// Messages of one case in the contract test's golden format. A case the contract test has
// recorded (tests/contract/golden, or KORVO_GOLDEN_DIR) is read from there; until it is, the
// hand-written messages of tests/page/fixtures in the agreed format stand in.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { unwrap, Key } from '../../../resources/protocol.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const FOLDERS = [process.env.KORVO_GOLDEN_DIR || path.join(root, 'tests/contract/golden'), path.join(root, 'tests/page/fixtures')];

export function recordedCase(name) {
  const file = FOLDERS.map((folder) => path.join(folder, name + '.json')).find((f) => fs.existsSync(f));
  if (!file) throw new Error(`no recorded messages for ${name}`);
  const document = JSON.parse(fs.readFileSync(file, 'utf8'));
  return {
    input: (document.input || []).map((text) => unwrap(text)).filter(Boolean),
    messages: document.messages.map(unwrap).filter(Boolean),
  };
}

// The payloads of a case's updates of `taskType`, in order.
export function updatePayloads(c, taskType) {
  return c.messages.filter((m) => m[Key.taskType] === taskType && m[Key.msgType] === 'update' && m[Key.payload] != null)
    .map((m) => m[Key.payload]);
}

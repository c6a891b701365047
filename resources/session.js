// What this session tested: the results the export saves, and the targets the History store
// keeps. Pure apart from the optional storage handed in.
import { ExportMember, STORE_MAX_KEYS } from './protocol.js';

// The results document. Every run is kept, in the order it ended.
export function createResults(saved) {
  const results = {
    [ExportMember.advancedTest]: {}, [ExportMember.meetingTest]: null, [ExportMember.meshTest]: null,
    [ExportMember.networkTest]: {}, [ExportMember.pingTest]: {}, [ExportMember.appSetting]: {},
    [ExportMember.connectionCheck]: {}, [ExportMember.mediaPath]: {},
  };
  if (saved && typeof saved === 'object') {
    for (const member of Object.values(ExportMember)) {
      if (member in saved) results[member] = saved[member];
    }
  }
  return results;
}
export function addRun(results, member, kind, run) {
  const runs = results[member][kind];
  results[member][kind] = Array.isArray(runs) ? [...runs, run] : [run];
}
export function countRuns(results, member) {
  return Object.entries(results[member] || {}).filter(([, runs]) => Array.isArray(runs))
    .map(([kind, runs]) => [kind, runs.length]);
}
export function exportText(results, extra) {
  return JSON.stringify({ ...results, ...extra }, null, 2);
}

// Results survive a reload of the page within the browser tab.
export function loadResults(storage, key) {
  try { return createResults(JSON.parse(storage.getItem(key) || 'null')); } catch (e) { return createResults(null); }
}
// False when the storage refused them (full or off): the caller keeps them in memory.
export function saveResults(storage, key, results) {
  try { storage.setItem(key, JSON.stringify(results)); return true; } catch (e) { return false; }
}

// The results as several windows share them through `storage` (null: none): read again before
// each change, so two windows add to them instead of replacing each other's. Once the storage
// refuses them (full or off), this window's memory holds them and the export still has them.
export function keptResults(storage, key) {
  let results = storage ? loadResults(storage, key) : createResults(null);
  let stored = Boolean(storage);
  const read = () => {
    if (stored) results = loadResults(storage, key);
    return results;
  };
  return {
    read,
    change(edit) {
      const current = read();
      edit(current);
      results = current;
      stored = stored && saveResults(storage, key, current);
    },
    clear() {
      results = createResults(null);
      stored = stored && saveResults(storage, key, results);
    },
  };
}

// The History store's "data": an object, or an array of one-member objects.
export function storeEntries(data) {
  if (Array.isArray(data)) return data.flatMap((item) => (item && typeof item === 'object' ? Object.entries(item) : []));
  return data && typeof data === 'object' ? Object.entries(data) : [];
}
export function storeValue(data, key) {
  const entry = storeEntries(data).find(([k]) => k === key);
  return entry ? entry[1] : null;
}
function isTarget(v) { return v && typeof v === 'object' && typeof v.kind === 'string' && typeof v.target === 'string'; }

// The tested targets the store holds, newest first.
export function historyTargets(data) {
  return storeEntries(data).map(([, v]) => v).filter(isTarget)
    .sort((a, b) => String(b.at || '').localeCompare(String(a.at || '')));
}
// The store's new content with `entry` added in front: what the store held is kept, up to its
// size limit, so a reloaded page does not overwrite the runs of its previous load.
export function historyWith(data, entry) {
  const targets = [entry, ...historyTargets(data)].slice(0, STORE_MAX_KEYS);
  const out = {};
  targets.forEach((target, i) => { out['t' + i] = target; });
  return out;
}

// The session's results and history: nothing a reload or a second run loses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createResults, addRun, exportText, historyWith, historyTargets, loadResults, saveResults, keptResults } from '../../../resources/session.js';
import { includedLines } from '../../../resources/views/export.js';
import { setLanguage } from '../../../resources/text.js';

test('the export keeps every run, a failed visit as well as the good one after it', () => {
  const results = createResults(null);
  addRun(results, 'networkTest', 'http', { url: 'http://127.0.0.1:9/', outcome: 'stop', code: 0, result: { curl_err_code: 7 } });
  addRun(results, 'networkTest', 'http', { url: 'http://127.0.0.1:8080/', outcome: 'stop', code: 0, result: { http_code: 200 } });
  addRun(results, 'pingTest', 'ping', { target: '127.0.0.1' });
  addRun(results, 'pingTest', 'multiPing', { target: '127.0.0.1' });
  addRun(results, 'pingTest', 'ping', { target: '::1' });
  const saved = JSON.parse(exportText(results, { exportedAt: '2026-01-01T00:00:00Z' }));
  assert.deepEqual(Object.keys(saved).slice(0, 6), ['advancedTest', 'meetingTest', 'meshTest', 'networkTest', 'pingTest', 'appSetting']);
  assert.deepEqual(saved.networkTest.http.map((r) => r.result.curl_err_code ?? r.result.http_code), [7, 200]);
  assert.deepEqual(saved.pingTest.ping.map((r) => r.target), ['127.0.0.1', '::1']);
  setLanguage('en');
  assert.deepEqual(includedLines(results), ['Network: HTTP visit ×2', 'Ping: Ping ×2, Multi-ping ×1']);
  setLanguage('de');
  assert.deepEqual(includedLines(results), ['Netzwerk: HTTP-Abruf ×2', 'Ping: Ping ×2, Mehrfach-Ping ×1']);
  setLanguage('en');
});

test('results survive a reload through the tab\'s storage; unreadable storage starts empty', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  const results = createResults(null);
  addRun(results, 'advancedTest', 'mtr', { target: '127.0.0.1' });
  saveResults(storage, 'k', results);
  assert.deepEqual(loadResults(storage, 'k').advancedTest.mtr, [{ target: '127.0.0.1' }]);
  store.set('k', '{broken');
  assert.deepEqual(loadResults(storage, 'k').advancedTest, {});
});

test('a window that takes the page over sees and exports every run; a refusing storage leaves them in memory', () => {
  const store = new Map();
  const shared = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  const first = keptResults(shared, 'k');
  for (let i = 0; i < 10; i += 1) first.change((r) => addRun(r, 'pingTest', 'ping', { target: 'h' + i }));
  const second = keptResults(shared, 'k');
  assert.equal(second.read().pingTest.ping.length, 10);
  second.change((r) => addRun(r, 'advancedTest', 'mtr', { target: 'x' }));
  first.change((r) => addRun(r, 'pingTest', 'ping', { target: 'h10' }));  // the first window is used again
  assert.equal(JSON.parse(exportText(second.read(), {})).pingTest.ping.length, 11);
  assert.deepEqual(second.read().advancedTest.mtr, [{ target: 'x' }]);
  second.clear();
  assert.deepEqual([first.read().pingTest, first.read().advancedTest], [{}, {}]);

  const full = keptResults({ getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } }, 'k');
  full.change((r) => addRun(r, 'pingTest', 'ping', { target: 'a' }));
  full.change((r) => addRun(r, 'pingTest', 'ping', { target: 'b' }));
  assert.deepEqual(full.read().pingTest.ping.map((r) => r.target), ['a', 'b']);
  const none = keptResults(null, 'k');
  none.change((r) => addRun(r, 'pingTest', 'ping', { target: 'c' }));
  assert.equal(none.read().pingTest.ping.length, 1);
});

test('history: a new target is added to what the store holds, newest first, at most ten', () => {
  const stored = [{ t0: { kind: 'ping', target: 'b', at: '2026-01-01T00:00:02Z' } }, { t1: { kind: 'mtr', target: 'a', at: '2026-01-01T00:00:01Z' } }];
  const next = historyWith(stored, { kind: 'cert', target: 'c', at: '2026-01-01T00:00:03Z' });
  assert.deepEqual(historyTargets(next).map((e) => e.target), ['c', 'b', 'a']);
  let data = {};
  for (let i = 0; i < 12; i += 1) data = historyWith(data, { kind: 'ping', target: 'h' + i, at: `2026-01-01T00:00:${String(10 + i)}Z` });
  assert.equal(Object.keys(data).length, 10);
  assert.equal(historyTargets(data)[0].target, 'h11');
  assert.deepEqual(historyTargets({ lastTab: 'network', t0: null }), []);
});

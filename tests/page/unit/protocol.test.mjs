// The page's protocol layer: ids, message routing, and what a reloaded or taken-over page does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { idSource, unwrap, classify, Command, Key } from '../../../resources/protocol.js';
import { createBridge } from '../../../resources/connection.js';

// A bridge whose texts are kept, with timers that never fire on their own.
function bridgeDouble(nowMs = 1_700_000_000_000) {
  const sent = [];
  const bridge = createBridge({
    ids: idSource(nowMs), send: (text) => sent.push(JSON.parse(text)),
    setTimer: () => 0, clearTimer: () => {},
  });
  return { bridge, sent };
}

test('task and call ids of a reloaded page do not repeat those of the load before', () => {
  const first = idSource(1_700_000_000_000);
  const firstIds = Array.from({ length: 50 }, () => first.nextTaskId());
  const firstCalls = Array.from({ length: 50 }, () => first.nextCallId());
  const reload = idSource(1_700_000_000_400);
  const reloadIds = Array.from({ length: 50 }, () => reload.nextTaskId());
  assert.equal(new Set([...firstIds, ...reloadIds]).size, 100);
  assert.ok(!firstCalls.includes(reload.nextCallId()));
  assert.ok(reloadIds.every(Number.isSafeInteger));
});

test('messages are unwrapped and classified as the module frames them', () => {
  const cases = [
    ['{"data":{"jsCallId":"c","msg_type":"stop","stopType":"auto"}}', 'stop'],
    [{ data: { jsCallId: 'c', msg_type: 'error', payload: {} } }, 'error'],
    ['{"data":{"jsCallId":"c","code":106032,"success":false}}', 'fail'],
    ['{"data":{"jsCallId":"c","msg_type":"update","payload":{}}}', 'update'],
  ];
  for (const [argument, kind] of cases) assert.equal(classify(unwrap(argument)), kind, JSON.stringify(argument));
  for (const junk of ['not json', '[1,2]', '42', null]) assert.equal(unwrap(junk), null);
});

test('a task gets its reports, its end, and nothing of a task of an earlier load', () => {
  const { bridge, sent } = bridgeDouble();
  const seen = [];
  const run = bridge.task('ping', { url: '127.0.0.1' }, {
    update: (m) => seen.push(['update', m.payload.rtt]),
    error: (m) => seen.push(['error', m.payload.des]),
    end: (reason, m) => seen.push(['end', reason, m.stopType]),
  });
  const start = sent[0];
  assert.equal(start[Key.functionName], Command.start);
  assert.equal(start.params.taskId, run.id);
  const jsCallId = start.jsCallId;
  // A report of the previous load's task 1 under a stale call id: not ours.
  bridge.receive({ data: { jsCallId: 'p1', taskId: 1, msg_type: 'update', payload: { rtt: 99 } } });
  bridge.receive({ data: { jsCallId, taskId: run.id, msg_type: 'update', payload: { rtt: 0.5 } } });
  bridge.receive({ data: { jsCallId, taskId: run.id, msg_type: 'error', payload: { des: 'no route' } } });
  bridge.receive({ data: { jsCallId, taskId: run.id, msg_type: 'stop', stopType: 'auto' } });
  bridge.receive({ data: { jsCallId, taskId: run.id, msg_type: 'update', payload: { rtt: 7 } } });
  assert.deepEqual(seen, [['update', 0.5], ['error', 'no route'], ['end', 'stop', 'auto']]);
  assert.equal(run.over, true);
});

test('a refused start ends the task with the module\'s code', async () => {
  const { bridge, sent } = bridgeDouble();
  const result = bridge.collect('cert', { url: 'https://127.0.0.1/' });
  bridge.receive({ data: { jsCallId: sent[0].jsCallId, code: 106032, success: false } });
  await assert.rejects(result, (m) => m.code === 106032);
});

test('tasks a taken-over page still shows running end as lost, not frozen on Stop', () => {
  const { bridge } = bridgeDouble();
  const ends = [];
  bridge.task('mtr', { url: '127.0.0.1' }, { end: (reason) => ends.push(reason) });
  bridge.task('ping', { url: '127.0.0.1' }, { end: (reason) => ends.push(reason) });
  assert.equal(bridge.openTasks, 2);
  bridge.abandonTasks();
  assert.deepEqual(ends, ['lost', 'lost']);
  assert.equal(bridge.openTasks, 0);
});

test('stopping everything sends StopDiagnostic with an empty task list', () => {
  const { bridge, sent } = bridgeDouble();
  bridge.stopTasks([]);
  assert.equal(sent[0].functionName, Command.stop);
  assert.deepEqual(sent[0].params.tasks, []);
});

test('a handler that throws loses its message only: later reports, the end and notifications still arrive', () => {
  const { bridge, sent } = bridgeDouble();
  const seen = [];
  const ended = [];
  const task = bridge.task('ping', {}, {
    update: (m) => { seen.push(m.payload.n); if (m.payload.n === 1) throw new TypeError('text.replace is not a function'); },
    end: (reason) => ended.push(reason),
  });
  bridge.on('newEvent', () => { throw new Error('broken view'); });
  bridge.on('newEvent', () => seen.push('note'));
  const { jsCallId } = sent[0];
  const quiet = console.error;
  console.error = () => {};
  try {
    for (const n of [1, 2]) bridge.receive(JSON.stringify({ data: { jsCallId, taskId: task.id, msg_type: 'update', payload: { n } } }));
    bridge.receive(JSON.stringify({ data: { msg_type: 'newEvent' } }));
    bridge.receive(JSON.stringify({ data: { jsCallId, taskId: task.id, msg_type: 'stop', stopType: 'auto' } }));
  } finally {
    console.error = quiet;
  }
  assert.deepEqual(seen, [1, 2, 'note']);
  assert.deepEqual(ended, ['stop']);
  assert.equal(bridge.openTasks, 0);
});

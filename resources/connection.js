// The page's side of the module's protocol: commands with one reply, tasks with a stream of
// reports, unsolicited notifications; and the WebSocket of korvo-diag serve that carries them
// when no host web view provides window.korvoSdk.js2native.
import {
  Command, Key, StoreOp, CloseCode, classify, isFailure, startParams, unwrap,
} from './protocol.js';

function guarded(fn, m) {
  try { fn(m); } catch (error) { console.error('a view failed on a message', error); }
}

// ids: idSource() of this load; send(text) hands a page text to the module.
export function createBridge({ ids, send, setTimer = setTimeout, clearTimer = clearTimeout }) {
  const calls = new Map();  // jsCallId -> function(message)
  const tasks = new Map();  // taskId -> { onMessage, end }
  const notes = new Map();  // msg_type -> [function(message)]

  const post = (functionName, jsCallId, params) =>
    send(JSON.stringify({ [Key.functionName]: functionName, [Key.jsCallId]: jsCallId, [Key.params]: params }));

  const bridge = {
    // A command with one reply. Commands that answer only when they fail are taken as done
    // after a short quiet time (`quiet`).
    command(functionName, params = {}, { quiet = false } = {}) {
      const jsCallId = ids.nextCallId();
      return new Promise((resolve, reject) => {
        const finish = (fn, value) => { clearTimer(timer); calls.delete(jsCallId); fn(value); };
        const timer = setTimer(() => (quiet ? finish(resolve, null) : finish(reject, { code: 'timeout' })),
          quiet ? 1500 : 20000);
        calls.set(jsCallId, (m) => (isFailure(m) ? finish(reject, m) : finish(resolve, m)));
        post(functionName, jsCallId, { [Key.context]: {}, ...params });
      });
    },

    // A task: reports go to handlers.update / error; handlers.end(reason, message) once it is
    // over: "stop" (with stopType), "fail" (a refused start) or "lost" (the page lost it).
    task(taskType, params, handlers, { timeout = 32000, context = {} } = {}) {
      const taskId = ids.nextTaskId();
      const jsCallId = ids.nextCallId();
      let over = false;
      const end = (reason, m) => {
        if (over) return;
        over = true;
        tasks.delete(String(taskId));
        calls.delete(jsCallId);
        if (handlers.end) handlers.end(reason, m);
      };
      const onMessage = (m) => {
        const kind = classify(m);
        if (kind === 'stop' || kind === 'fail') end(kind, m);
        else if (kind === 'error') { if (handlers.error) handlers.error(m); }
        else if (handlers.update) handlers.update(m);
      };
      // Some providers answer under the call id alone, without the task id.
      tasks.set(String(taskId), { onMessage, end });
      calls.set(jsCallId, onMessage);
      post(Command.start, jsCallId, startParams(taskId, taskType, params, { timeout, context }));
      return {
        id: taskId,
        get over() { return over; },
        stop: () => bridge.stopTasks([taskId]),
      };
    },

    stopTasks(taskIds) {
      return bridge.command(Command.stop, {
        [Key.tasks]: taskIds.map((id) => ({ [Key.taskId]: id, [Key.context]: {} })), [Key.report]: true,
      }, { quiet: true });
    },

    // The reports of a short task, collected until it ends.
    collect(taskType, params = {}, opts = {}) {
      return new Promise((resolve, reject) => {
        const updates = [];
        bridge.task(taskType, params, {
          update: (m) => updates.push(m),
          error: (m) => updates.push(m),
          end: (reason, m) => (reason === 'stop' ? resolve(updates) : reject(m || { code: reason })),
        }, opts);
      });
    },

    // Store operations of History and LocalData.
    store(name, operation, data = {}) {
      const quiet = operation !== StoreOp.get;
      return bridge.command(name, { [Key.operation]: operation, [Key.data]: data }, { quiet });
    },

    on(type, fn) { if (!notes.has(type)) notes.set(type, []); notes.get(type).push(fn); },
    emit(type, m) { for (const fn of notes.get(type) || []) guarded(fn, m); },

    // A view that fails on one message loses that message only: the connection, the other
    // views and the messages after it go on.
    receive(argument) {
      const m = unwrap(argument);
      if (!m) return;
      if (!m[Key.jsCallId]) { bridge.emit(m[Key.msgType], m); return; }
      const task = m[Key.taskId] != null ? tasks.get(String(m[Key.taskId])) : null;
      if (task) guarded(task.onMessage, m);
      else if (calls.has(m[Key.jsCallId])) guarded(calls.get(m[Key.jsCallId]), m);
    },

    // Every task still open is given up: the messages that would end it went elsewhere (another
    // window held the page) or nowhere (the connection broke).
    abandonTasks() {
      for (const task of [...tasks.values()]) task.end('lost', null);
    },
    get openTasks() { return tasks.size; },
  };
  return bridge;
}

// The WebSocket of korvo-diag serve. Texts sent before it opens wait for it.
export function createSocket({ onMessage, onStatus, onClosed }) {
  let socket = null;
  const waiting = [];
  const connection = {
    send(text) {
      if (socket && socket.readyState === WebSocket.OPEN) socket.send(text);
      else waiting.push(text);
    },
    open(onOpen) {
      const url = new URL('ws', location.href);
      url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
      const current = new WebSocket(url.href);
      socket = current;
      onStatus('connecting');
      current.onopen = () => {
        onStatus('online');
        for (const text of waiting.splice(0)) current.send(text);
        onOpen();
      };
      current.onmessage = (event) => onMessage(String(event.data));
      current.onclose = (event) => {
        if (socket !== current) return;
        onStatus('offline');
        onClosed(event.code === CloseCode.takenOver ? 'taken' : 'lost');
      };
    },
  };
  return connection;
}

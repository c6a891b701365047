// An export file read back: whether it is one, and the runs it holds in the shape the views
// record them, with what was too damaged to show. Pure: no DOM, no module.
import { ExportMember, Key, Task } from './protocol.js';

// Far above the exports a session makes; a bound so a wrong file cannot stall the page.
export const MAX_EXPORT_BYTES = 32 * 1024 * 1024;

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';
const isNumberOrNull = (v) => v == null || typeof v === 'number';
const isTextList = (v) => Array.isArray(v) && v.every(isText);

// Whether a recorded run of each kind can be shown: the fields its view reads, of their types.
const RUN_CHECKS = {
  [Task.ping]: (r) => isText(r.target) && Array.isArray(r.replies)
    && r.replies.every((p) => isObject(p) && isNumberOrNull(p.rtt) && isNumberOrNull(p.seq)),
  [Task.multiPing]: (r) => isText(r.target) && (r.statistics == null || isObject(r.statistics)),
  [Task.mtr]: (r) => isText(r.target) && Array.isArray(r.hops)
    && r.hops.every((hop) => isObject(hop) && typeof hop.index === 'number' && isTextList(hop.hosts)),
  http: (r) => isText(r.url) && (r.result == null || isObject(r.result)),
  cert: (r) => isText(r.url) && (r.result == null || isObject(r.result)),
};
RUN_CHECKS[Task.tr] = RUN_CHECKS[Task.mtr];
RUN_CHECKS[Task.media] = (r) => isText(r.target) && Array.isArray(r.attempts) && r.attempts.every(isObject)
  && Array.isArray(r.samples) && r.samples.every((s) => isObject(s) && isNumberOrNull(s.rtt))
  && (r.stats == null || isObject(r.stats)) && (r.quality == null || isObject(r.quality));
// A check as the module reports it (plan, steps, report), or as earlier pages judged it (a text key
// per step and overall).
const isVerdict = (v) => isObject(v) && isText(v.key) && (v.figures == null || isObject(v.figures));
const isFinding = (v) => isObject(v) && isText(v.step) && isText(v.verdict) && isText(v.reason)
  && Number.isInteger(v.index) && (v.figures == null || isObject(v.figures));
const isPlanned = (v) => isObject(v) && isText(v.step) && isText(v.target);
RUN_CHECKS.check = (r) => isText(r.target) && Array.isArray(r.steps) && (Array.isArray(r.plan)
  ? r.plan.every(isPlanned) && r.steps.every(isFinding)
    && (r.report == null || (isObject(r.report) && isText(r.report.verdict) && isText(r.report.reason)
      && (r.report.steps == null || (Array.isArray(r.report.steps) && r.report.steps.every(isFinding)))))
  : isVerdict(r.overall) && r.steps.every((s) => isVerdict(s) && isText(s.step) && isText(s.verdict)));

// The members that hold runs, and the kinds of run each holds, in the order they are shown.
const RUN_MEMBERS = [
  [ExportMember.pingTest, [Task.ping, Task.multiPing]],
  [ExportMember.advancedTest, [Task.mtr, Task.tr]],
  [ExportMember.networkTest, ['http', 'cert']],
  [ExportMember.connectionCheck, ['check']],
  [ExportMember.mediaPath, [Task.media]],
];
const NETWORK_INFO = 'networkInfo';
const LOGINED_URLS = 'loginedUrls';

function runsOf(member, kind, runs, out) {
  if (!Array.isArray(runs)) { out.skipped.push(`${member}.${kind}`); return; }
  runs.forEach((run, i) => {
    const where = `${member}.${kind}[${i + 1}]`;
    if (isObject(run) && RUN_CHECKS[kind](run)) out.runs.push({ kind, run, where });
    else out.skipped.push(where);
  });
}

// text: the file's content; size: its length in bytes. Either { error } with a text key, or
// { exportedAt, version, runs: [{ kind, run, where }], networkInfo, client, loginedUrls, other: [[name,
// value]], skipped: [where] }.
export function readExport(text, size = text.length) {
  if (size > MAX_EXPORT_BYTES) return { error: 'viewer.tooLarge' };
  let doc;
  try { doc = JSON.parse(text); } catch (e) { return { error: 'viewer.notJson' }; }
  const members = Object.values(ExportMember);
  if (!isObject(doc) || !members.some((m) => m in doc)) return { error: 'viewer.notExport' };
  const out = {
    exportedAt: isText(doc.exportedAt) ? doc.exportedAt : null, version: null, runs: [],
    networkInfo: null, client: null, loginedUrls: null, other: [], skipped: [],
  };
  for (const [member, kinds] of RUN_MEMBERS) {
    const value = doc[member];
    if (value == null) continue;
    if (!isObject(value)) { out.skipped.push(member); continue; }
    for (const [key, entry] of Object.entries(value)) {
      if (kinds.includes(key)) runsOf(member, key, entry, out);
      else if (member === ExportMember.networkTest && key === NETWORK_INFO && isObject(entry)) out.networkInfo = entry;
      else out.other.push([`${member}.${key}`, entry]);
    }
  }
  const settings = doc[ExportMember.appSetting];
  if (isObject(settings)) {
    const { [LOGINED_URLS]: urls, ...client } = settings;
    if (Object.keys(client).length) out.client = client;
    if (isObject(urls)) out.loginedUrls = urls;
    out.version = isText(client[Key.clientVer]) ? client[Key.clientVer] : null;
  } else if (settings != null) out.skipped.push(ExportMember.appSetting);
  for (const member of [ExportMember.meetingTest, ExportMember.meshTest]) {
    if (doc[member] != null) out.other.push([member, doc[member]]);
  }
  return out;
}

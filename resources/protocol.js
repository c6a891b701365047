// What the page and the module say to each other: every command, task type, code and message
// key the page sends or reads is named here once, so a renamed key shows up in one place.

export const Command = Object.freeze({
  start: 'StartDiagnostic',
  stop: 'StopDiagnostic',
  basicInfo: 'GetBasicInfo',
  exportMemlog: 'ExportMemoryLog',
  showCertViewer: 'ShowCertViewer',
  exportCert: 'ExportCert',
  history: 'History',
  localData: 'LocalData',
  visitHttp: 'VisitHttp',
  setAutosave: 'SetAutosaveFile',
  openLogFolder: 'OpenLogFolder',
  setMemlogLevel: 'SetMemlogLevel',
  loginedUrls: 'GetLoginedUrls',
  exportData: 'ExportDiagnosticsData',
});

// The task types this module serves; a C++ test holds this table, KNOWN_CODES and the catalogues'
// "code.N" sentences to the module's own lists.
export const Task = Object.freeze({
  networkInfo: 'networkInfo', mtr: 'mtr', webservice: 'webservice', multiPing: 'multiPing',
  ping: 'ping', cert: 'cert', tr: 'tr',
  productTypes: 'getProductTypes', filesList: 'getFilesList', fileDetails: 'getDetailsByFileId',
  exportFile: 'exportDataView',
  policyData: 'getPolicyData', reloadPolicy: 'reloadPolicy', updatePolicy: 'updatePolicy',
  resetPolicy: 'resetPolicy', resetAllPolicy: 'resetAllPolicy',
  performance: 'getPerformanceSummary', webviewInfo: 'getWebviewInfo', lifecycle: 'getLifecycleData',
  enableFeature: 'enableFeature', featureList: 'getFeatureList', resetAllFeature: 'resetAllFeature',
  recordList: 'recordFileList', recordContent: 'recordFileContent',
  media: 'media', check: 'check',
});

export const Code = Object.freeze({
  ok: 0,
  certInfoInvalid: 106020,
  invalidParameter: 106032,
  internal: 106033,
  timeout: 106040,
  multiPingNothing: 106041,
  multiPingSomeLost: 106042,
});

// Codes the page has a sentence for (i18n "code.N").
export const KNOWN_CODES = Object.freeze([
  106000, 106001, 106002, 106003, 106004, 106005, 106006, 106007, 106008, 106009, 106010, 106011,
  106012, 106013, 106014, 106015, 106016, 106017, 106020, 106021, 106022, 106023, 106024, 106026,
  106027, 106028, 106029, 106030, 106031, 106032, 106033, 106034, 106035, 106037, 106040, 106041,
  106042, 106043, 106044, 106045, 106046, 106047, 106048,
]);

// WebSocket close code of korvo-diag serve when another window took the page over.
export const CloseCode = Object.freeze({ takenOver: 4001 });

export const MsgType = Object.freeze({
  update: 'update', error: 'error', stop: 'stop',
  settingChange: 'settingChange', dataViewer: 'dataViewer', testCert: 'testCert',
  testMeeting: 'testMeeting', ptLogined: 'PTLogined', newEvent: 'newEvent',
});
export const StopType = Object.freeze({ auto: 'auto', manual: 'manual' });

// History and LocalData operations.
export const StoreOp = Object.freeze({ get: 0, update: 1, overwrite: 2, remove: 3 });
// Each store keeps at most this many keys.
export const STORE_MAX_KEYS = 10;

// Keys of the frame every message shares, and of the page's own requests.
export const Key = Object.freeze({
  functionName: 'functionName', jsCallId: 'jsCallId', params: 'params', context: 'context',
  data: 'data', taskId: 'taskId', taskType: 'taskType', tasks: 'tasks', timeout: 'timeout',
  msgType: 'msg_type', payload: 'payload', code: 'code', success: 'success', stopType: 'stopType',
  operation: 'operation', url: 'url', consistTime: 'consist_time', report: 'report',
  // Unsolicited notifications.
  dataViewStatus: 'dataViewStatus', tpStatEnable: 'tpStat_enable', tpStatMandatory: 'tpStat_mandatory',
  // GetBasicInfo.
  clientVer: 'clientVer', memlogEnable: 'memlog_enable', memlogLevel: 'memlogLevel', isRelease: 'isRelease',
  // VisitHttp.
  method: 'method', reqType: 'req_type', urlParam: 'url_param', httpResp: 'http_resp',
  // ExportCert, ExportDiagnosticsData, OpenLogFolder.
  certPem: 'cert_pem', json: 'json', type: 'type',
});

// The sniffer's reports (ping, multiPing, tr, mtr) and its errors.
export const Sniff = Object.freeze({
  localInfo: 'local_info', remoteInfo: 'remote_info', ip: 'ip', domain: 'domain',
  status: 'status', des: 'des', reason: 'reason', rtt: 'rtt', ttl: 'ttl', index: 'index', isDest: 'is_dest',
  ipList: 'ip_list', send: 'send', lose: 'lose', avgRtt: 'avg_rtt', bestRtt: 'best_rtt',
  worstRtt: 'wst_rtt', jitterLast: 'j_last', jitterWorst: 'j_wst', stdDev: 'std_dev',
  packetSend: 'packetSend', packageReceived: 'packageReceived', packageLost: 'packageLost',
  minimum: 'minimum', maximum: 'maximum', average: 'average',
  adapterList: 'adapter_list', proxySetting: 'proxy_setting', adapterName: 'name',
  isActivate: 'is_activate', mac: 'mac_address', ipv4: 'ipv4_address', ipv6: 'ipv6_address',
  // The probe's protocol and port, the hop's reverse name, the destination port's state.
  protocol: 'protocol', port: 'port', names: 'names', name: 'name', portState: 'port_state',
});

// What a probe run is sent as ("protocol"), and the port each protocol probes by default.
export const ProbeProtocol = Object.freeze({ icmp: 'icmp', tcp: 'tcp', udp: 'udp' });
export const DEFAULT_PORT = Object.freeze({ tcp: 443, udp: 33434 });
export const PortState = Object.freeze({ open: 'open', closed: 'closed' });

// The media task: its request, the phases of its updates and what each carries.
export const Media = Object.freeze({
  servers: 'servers', rate: 'rate', duration: 'duration', size: 'size',
  phase: 'phase', transport: 'transport', server: 'server', outcome: 'outcome',
  errorCode: 'error_code', errorReason: 'error_reason', reason: 'reason', detail: 'detail',
  mappedAddress: 'mapped_address', mappedPort: 'mapped_port', relayedAddress: 'relayed_address',
  relayedPort: 'relayed_port', samples: 'samples', seq: 'seq', rtt: 'rtt', stats: 'stats',
  attempts: 'attempts', quality: 'quality', r: 'r', mos: 'mos', band: 'band',
  sent: 'sent', received: 'received', lost: 'lost', loss: 'loss', reordered: 'reordered',
  duplicated: 'duplicated', late: 'late', rttMin: 'rtt_min', rttAvg: 'rtt_avg', rttMax: 'rtt_max', jitter: 'jitter',
});
export const MediaPhase = Object.freeze({ attempt: 'attempt', progress: 'progress', report: 'report' });
// In the order a run tries them; '' in a report: none carried media.
export const MEDIA_TRANSPORTS = Object.freeze(['udp', 'turn-udp', 'turn-tcp', 'turn-tls']);
export const MEDIA_DEFAULTS = Object.freeze({ rate: 50, duration: 5, size: 160 });

// Status of one probe outcome: a reply, a timeout, an ICMP error from a router (unreachable,
// time exceeded: answers with an address and an RTT), a probe that could not be sent.
export const ProbeStatus = Object.freeze({ reply: 0, timeout: 1, unreachable: 2, timeExceeded: 3, sendFailed: 4 });

// The web service's result (webservice and cert tasks).
export const Web = Object.freeze({
  curlErrCode: 'curl_err_code', curlErrMsg: 'curl_err_msg', httpCode: 'http_code',
  dnsMs: 'dns_ms', connectMs: 'connect_ms', tlsMs: 'tls_ms', ttfbMs: 'ttfb_ms',
  transferMs: 'transfer_ms', totalMs: 'total_ms', remoteIp: 'remote_ip', remotePort: 'remote_port',
  httpVersion: 'http_version', redirectCount: 'redirect_count', effectiveUrl: 'effective_url',
  downloadBytes: 'download_bytes', proxy: 'proxy', failedPhase: 'failed_phase',
  tlsVersion: 'tls_version', tlsCipher: 'tls_cipher', reason: 'reason',
  certInfo: 'cert_info', certPem: 'cert_pem',
});

// Members of "cert_info", and the fields ShowCertViewer requires (all non-empty).
export const Cert = Object.freeze({
  subject: 'Subject', issuer: 'Issuer', serial: 'Serial Number', notBefore: 'Not Before',
  notAfter: 'Not After', signature: 'Signature Algorithm', publicKey: 'Public Key',
  dnsNames: 'DNS_Names', requestHost: 'Request_Host', fingerprint: 'FingerPrint',
  caFingerprint: 'CA_FingerPrint', verified: 'Verified', verifyError: 'Verify Error',
  verifyReason: 'Verify Reason',  chainLength: 'Chain Length',
});
export const Viewer = Object.freeze({
  fingerprint: 'FingerPrint', serial: 'SN', subject: 'Subject', issuer: 'Issuer',
  caFingerprint: 'CA_FingerPrint', dnsNames: 'DNS_Names', requestHost: 'Request_Host',
  error: 'Error', subjectOrg: 'SubjectOrgName', issuerOrg: 'IssuerOrgName',
  validStart: 'ValidStart', validExpiry: 'ValidExpiry',
});

// Data, policy, experiment and record providers.
export const Data = Object.freeze({
  id: 'id', name: 'name', time: 'time', type: 'type', json: 'json',
  pageNumber: 'pageNumber', pageSize: 'pageSize', inputVal: 'inputVal', productType: 'productType',
  lifecycleType: 'lifecycleType',
  policySearchName: 'policySearchName', policyName: 'policyName', policyValue: 'policyValue',
  policies: 'policies', updatePolicies: 'updatePolicies', update: 'update', version: 'version',
  timestamp: 'timestamp', source: 'source', level: 'level', kdm: 'kdm',
  deviceName: 'deviceName', deviceId: 'deviceId', enrollmentDomain: 'enrollmentDomain',
  enrollmentGroup: 'enrollmentGroup', status: 'status',
  featureList: 'featureList', featureKey: 'featureKey', enable: 'enable', bEnable: 'bEnable',
  bCloud: 'bCloud', desc: 'desc',
  fileList: 'fileList', fileName: 'fileName', fileContent: 'fileContent',
});

// Sections of a web-request record file.
export const Record = Object.freeze({
  general: 'General Information', statistics: 'Statistics', pending: 'Non Complete Requests',
  websockets: 'Websocket Status',
  pendingColumns: ['status', 'request type', 'url'],
  websocketColumns: ['websocket url', 'connect time', 'disConnect time'],
});

// The members of the exported results document.
export const ExportMember = Object.freeze({
  advancedTest: 'advancedTest', meetingTest: 'meetingTest', meshTest: 'meshTest',
  networkTest: 'networkTest', pingTest: 'pingTest', appSetting: 'appSetting',
  connectionCheck: 'connectionCheck', mediaPath: 'mediaPath',
});

// Ids of one page load. Task ids must not repeat across reloads while the module still runs a
// previous load's tasks, so they start from the load's time; call ids carry the same base.
export function idSource(nowMs) {
  const base = Math.floor(nowMs) * 1000;
  let task = 0;
  let call = 0;
  const prefix = 'p' + base.toString(36) + '-';
  return {
    nextTaskId() { task += 1; return base + task; },
    nextCallId() { call += 1; return prefix + call; },
  };
}

// One text or argument from the module as a message object; null for anything else.
export function unwrap(argument) {
  let m = argument;
  if (typeof m === 'string') {
    try { m = JSON.parse(m); } catch (e) { return null; }
  }
  if (m && typeof m === 'object' && m.data && typeof m.data === 'object' && !Array.isArray(m.data)) m = m.data;
  return m && typeof m === 'object' && !Array.isArray(m) ? m : null;
}

// How a message bears on the task it names: "stop" ends it, "fail" is a refused start.
export function classify(m) {
  if (m[Key.msgType] === MsgType.stop) return 'stop';
  if (m[Key.msgType] === MsgType.error) return 'error';
  if (m[Key.msgType] == null && m[Key.success] === false) return 'fail';
  return 'update';
}

// A command's reply is an error when it says so.
export function isFailure(m) {
  return Boolean(m && m[Key.code] && m[Key.success] === false);
}

export function startParams(taskId, taskType, params, { timeout, context = {} }) {
  return { [Key.context]: context, [Key.timeout]: timeout, [Key.taskId]: taskId, [Key.taskType]: taskType, ...params };
}

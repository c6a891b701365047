/*
 * Runs the page's network diagnostics: network info, web-service visits and sniffer probes such as
 * ping, MTR, traceroute and multi-ping, while media and check tasks go to MediaTasks and
 * CheckTasks. A page task (NetworkTaskInfo in tasksById_) attaches to a test (TestInfo in
 * testsByUrl_, a multimap keyed by url plus probe suffix and told apart by type). Tasks asking for
 * the same url and type join one running test, and runningTests_ counts tests per type to cap new
 * ones. Sniffer and web-service results are copied, posted to the main thread, and reach their
 * test through FindTest. Messages built here go through NotifyPage.
 */
#include "providers/diagnostic_network_provider.h"

#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "json_text.h"
#include "korvotask/korvo_task.h"
#include "messages/network_reports.h"
#include "providers/host_interface_lookup.h"
#include "providers/network_report_builder.h"
#include "providers/network_task_kinds.h"

namespace diagnostic {
namespace {

// Passed to SetPingTimes for multi-ping sniffers only, together with SetOnlyStatics(true).
constexpr int32_t kMultiPingTimes = 4;
// The page call of a check's own tasks; their messages never reach the page.
constexpr char kCheckCallId[] = "check";

// Only 0, 4 and 6 pass. GetNetworkInfo passes on only whether the value is 4.
bool IsAcceptedIpType(int32_t ip_type) { return ip_type == 0 || ip_type == 4 || ip_type == 6; }

// Turns an allocation failure into a null pointer, so callers report an internal error instead of
// throwing. Other exceptions from T's constructor still propagate.
template <typename T, typename... Args>
std::shared_ptr<T> MakeSharedNoThrow(Args&&... args) {
  try {
    return std::make_shared<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Posts `fn` to the main thread; false when the host has no task service.
bool PostToMain(const char* name, std::function<void()> fn) {
  std::shared_ptr<korvotask::ITask> task = CreateKorvoTask(
      korvotask::TaskAttr(name, {korvotask::kDiagnosticKey}, 0, 0, 0, KORVO_TASK_HERE),
      std::move(fn));
  return PostTaskToMainThread(std::move(task));
}

// Configures and schedules a sniffer; the name of the call that failed, or null.
const char* StartSniffer(INetSniffer& sniffer, const NetworkSnifferDiagInfo& info,
                         const std::string& url, const ProbeParams& probe, int32_t task_type,
                         SnifferCallback callback) {
  // The setters run in a fixed order, and the first failure stops the chain. ScheduleCheck comes
  // last, so a sniffer is scheduled only when fully configured and its callback is set. Nothing is
  // undone here; the caller releases the sniffer.
  if (!sniffer.SetUseCares(info.cares)) return "SetUseCares";
  // Only set when asked for: without them the run is exactly today's.
  if (probe.protocol != kProbeProtocolIcmp &&
      !sniffer.SetProbeProtocol(probe.protocol, probe.port)) {
    return "SetProbeProtocol";
  }
  // Reverse names are switched off only when the probe asks for none; otherwise the sniffer keeps
  // its own setting.
  if (!probe.names && !sniffer.SetReverseNames(false)) return "SetReverseNames";
  if (!sniffer.SetIpType(info.ip_type)) return "SetIpType";
  if (!sniffer.SetConsistTime(info.consist_time)) return "SetConsistTime";
  if (!sniffer.SetTargetURL(url)) return "SetTargetURL";
  if (task_type == kNetTaskMultiPing) {
    if (!sniffer.SetPingTimes(kMultiPingTimes)) return "SetPingTimes";
    if (!sniffer.SetOnlyStatics(true)) return "SetOnlyStatics";
  }
  if (!sniffer.SetCallback(std::move(callback))) return "SetCallback";
  if (!sniffer.ScheduleCheck()) return "ScheduleCheck";
  return nullptr;
}

// Only missing ping, MTR and traceroute tools get their own result codes. Every other sniffer
// error becomes an internal error.
uint32_t SnifferErrorToCode(uint32_t error) {
  switch (error) {
    case kNetDiagNoPingTool:
      return RESULT_DIAGNOSTIC_NO_PING_TOOL;
    case kNetDiagNoMtrTool:
      return RESULT_DIAGNOSTIC_NO_MTR_TOOL;
    case kNetDiagNoTracerouteTool:
      return RESULT_DIAGNOSTIC_NO_TRACEROUTE_TOOL;
    default:
      return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
}

// The shared head of the update and stop messages that ReportNetworkInfo sends for one task.
Json::Value TaskHeader(const StartTaskHeader& task) {
  Json::Value header(Json::objectValue);
  header["taskId"] = Json::UInt64(task.taskId);
  header["context"] = task.context;
  header["taskType"] = task.taskType;
  return header;
}

}  // namespace

// Both helpers report through NotifyPage by way of a captured this. CheckTasks also receives the
// provider itself.
CNetworkProvider::CNetworkProvider(std::shared_ptr<IDiagnosticDelegate> delegate_in,
                                   int32_t provider_type)
    : IDiagnosticProvider(std::move(delegate_in), provider_type),
      media_(
          std::make_shared<MediaTasks>([this](const std::string& js_call_id, Json::Value& message) {
            NotifyPage(js_call_id, message);
          })),
      checks_(std::make_shared<CheckTasks>(
          [this](const std::string& js_call_id, Json::Value& message) {
            NotifyPage(js_call_id, message);
          },
          this)) {}

CNetworkProvider::~CNetworkProvider() {
  // First: a check stops its tasks here, while the tables they are in still exist.
  checks_.reset();
  // From InitWebSvrNetDiag on, the web service holds this provider as its delegate. It is detached
  // here unless terminating_ is set.
  if (!terminating_ && webService_ != nullptr) webService_->SetDiagnosticDelegate(nullptr);
  networkInfo_ = NetworkInfoResult();
  // Tasks go first: each test is forgotten, and its run ended, when its last task leaves,
  // while the tables it is counted in still exist.
  tasksById_.clear();
  testsByUrl_.clear();
}

uint32_t CNetworkProvider::StartDiagnostic(const std::string& js_call_id,
                                           const std::shared_ptr<StartTaskHeader>& task) {
  return StartTask(js_call_id, task, true);
}

// A check's own task is sent under kCheckCallId and is exempt from the per-type limit. It gets its
// PostStartSuccess at once, because no page call follows it.
uint32_t CNetworkProvider::StartSubTask(const std::shared_ptr<StartTaskHeader>& task) {
  const uint32_t code = StartTask(kCheckCallId, task, false);
  if (code == 0) PostStartSuccess(kCheckCallId, task);
  return code;
}

// RemoveTask ignores an id that is not in tasksById_; the media helper is asked to stop the same
// id.
void CNetworkProvider::StopSubTask(uint64_t task_id) {
  RemoveTask(task_id);
  media_->Stop(task_id);
}

uint32_t CNetworkProvider::StartTask(const std::string& js_call_id,
                                     const std::shared_ptr<StartTaskHeader>& task, bool limited) {
  if (task == nullptr) return RESULT_DIAGNOSTIC_INVALID_PARAM;
  DIAG_LOG(kLogInfo) << js_call_id << ", task id:" << task->taskId
                     << ", task type:" << task->taskType;
  const int32_t type = task->typeCode;
  // Accepted types are kNetTaskNetworkInfo through kNetTaskTraceroute, plus kNetTaskMedia and
  // kNetTaskCheck. A zero task id or an empty call id is refused.
  if (js_call_id.empty() || type < kNetTaskNetworkInfo ||
      (type > kNetTaskTraceroute && type != kNetTaskMedia && type != kNetTaskCheck) ||
      task->taskId == 0) {
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  // Refuses an id already held in tasksById_.
  if (tasksById_.count(task->taskId) != 0) {
    DIAG_LOG(kLogError) << " task id already exist";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  // Media and check tasks skip test sharing and the per-type limit. EnsureZADivApi runs for its
  // lookups, and its result is not checked before the pointers are passed on.
  if (type == kNetTaskMedia) {
    EnsureZADivApi();
    return media_->Start(js_call_id, *task, ptAppApi_);
  }
  if (type == kNetTaskCheck) {
    EnsureZADivApi();
    return checks_->Start(js_call_id, *task, ptAppApi_, domainService_);
  }
  TestTarget target;
  // Every type except network info names a url. PrehandleTask either joins a running test, which
  // leaves target empty, or fills target for a new test.
  if (type != kNetTaskNetworkInfo) {
    const uint32_t code = PrehandleTask(js_call_id, *task, &target);
    if (code != 0) return code;
    if (target.kind.empty()) {
      DIAG_LOG(kLogInfo) << " reuse all tasks";
      return 0;
    }
  }
  // A joiner never gets here, so it is never delayed.
  if (limited && RunningTestCount(type) >= kMaxTestsPerType) {
    DIAG_LOG(kLogWarning) << " delay running task " << task->taskId;
    return RESULT_DIAGNOSTIC_RUN_LATER;
  }
  uint32_t code = 0;
  if (type == kNetTaskNetworkInfo) {
    code = GetNetworkInfo(*task);
  } else if (IsWebServiceType(type)) {
    code = GetHttpVisitInfo(js_call_id, *task, target);
  } else {
    code = HandleNetworkSnifferRequest(js_call_id, *task, target);
  }
  if (code != 0) RemoveTask(task->taskId);
  return code;
}

uint32_t CNetworkProvider::PrehandleTask(const std::string& js_call_id, const StartTaskHeader& task,
                                         TestTarget* target) {
  if (!GetUrlFromTaskInfo(task, target)) {
    DIAG_LOG(kLogError) << " no url";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  std::string reason;
  // Probe parameters are parsed only for kinds with a non-zero snifferMode.
  if (KindOfType(task.typeCode)->snifferMode != 0 &&
      !ParseProbeParams(task.lastJson, &target->probe, &reason)) {
    DIAG_LOG(kLogError) << " invalid param: " << reason;
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  // The probe's TestKeySuffix becomes part of the url that keys tests, so only tasks with the same
  // url and suffix share a test.
  target->url += target->probe.TestKeySuffix();
  std::shared_ptr<TestInfo> test = FindTest(target->url, task.typeCode);
  // No running test exists for this url and type: target stays filled and the caller starts one.
  if (test == nullptr) return 0;
  if (!CacheTask(js_call_id, task, test)) {
    DIAG_LOG(kLogError) << " CacheTask failed. Task Id:" << task.taskId << ", url:" << target->url;
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  *target = TestTarget();
  return 0;
}

bool CNetworkProvider::GetUrlFromTaskInfo(const StartTaskHeader& task, TestTarget* target) {
  // Fails when the app API or the domain service is missing, since ResolveUrlPlaceholder
  // dereferences domainService_.
  if (!EnsureZADivApi()) return false;
  const Json::Value& params = task.lastJson;
  if (!HasMember(params, "url") || !params["url"].isString()) {
    DIAG_LOG(kLogError) << " no url param";
    return false;
  }
  std::string url = ResolveUrlPlaceholder(params["url"].asString());
  if (url.empty()) {
    DIAG_LOG(kLogError) << " url length == 0";
    return false;
  }
  const NetworkTaskKind* kind = KindOfType(task.typeCode);
  if (kind == nullptr) {
    DIAG_LOG(kLogError) << " invalid task type";
    return false;
  }
  // host is the normalised target that the sniffer probes. url starts equal to it and gets the
  // probe suffix later, in PrehandleTask.
  target->host = NormaliseTarget(kind->type, url);
  target->url = target->host;
  target->kind = kind->kind;
  return true;
}

// "default" and "chat" map to the same domain, "meeting" maps to another, and any other url is
// returned unchanged. domainService_ must already be set.
std::string CNetworkProvider::ResolveUrlPlaceholder(const std::string& url) const {
  if (url == "default" || url == "chat") {
    return ruv_str_convert::WideToUtf8(domainService_->GetDomain(0, 0));
  }
  if (url == "meeting") return ruv_str_convert::WideToUtf8(domainService_->GetDomain(1, 0));
  return url;
}

// Each interface is looked up only until it is found. Returns true only when both the app API and
// its domain service are present.
bool CNetworkProvider::EnsureZADivApi() {
  if (ptAppApi_ == nullptr) {
    ptAppApi_ =
        static_cast<pt::ITLPTAppAPI*>(FindHostInterface(pt::kPTAppModuleId, pt::kPTAppApiClassId));
    if (ptAppApi_ == nullptr) return false;
  }
  if (domainService_ != nullptr) return true;
  domainService_ = ptAppApi_->GetDomainService();
  return domainService_ != nullptr;
}

std::shared_ptr<NetworkTaskInfo> CNetworkProvider::NewTaskInfo(const std::string& js_call_id,
                                                               const StartTaskHeader& task) const {
  return MakeSharedNoThrow<NetworkTaskInfo>(task.taskId, task.typeCode, js_call_id, task.context);
}

// Joins an existing test. The new task attaches to it, and runningTests_ is not incremented
// because no new test starts.
bool CNetworkProvider::CacheTask(const std::string& js_call_id, const StartTaskHeader& task,
                                 const std::shared_ptr<TestInfo>& test) {
  std::shared_ptr<NetworkTaskInfo> info = NewTaskInfo(js_call_id, task);
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " new NetworkTaskInfo failed";
    return false;
  }
  info->AttachTo(this, test);
  tasksById_.emplace(task.taskId, std::move(info));
  return true;
}

// Starts tracking a new test, which needs either a web-service test id or a sniffer. The test is
// added under target.url, counted in runningTests_ and attached to the task.
bool CNetworkProvider::CacheTask(const std::string& js_call_id, const StartTaskHeader& task,
                                 const TestTarget& target, const std::string& test_id,
                                 INetSniffer* sniffer) {
  if (test_id.empty() && sniffer == nullptr) {
    DIAG_LOG(kLogError) << " invalid param";
    return false;
  }
  std::shared_ptr<NetworkTaskInfo> info = NewTaskInfo(js_call_id, task);
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " new task info failed";
    return false;
  }
  const int32_t type = task.typeCode;
  std::shared_ptr<TestInfo> test =
      MakeSharedNoThrow<TestInfo>(this, sniffer, test_id, type, target.url, task.taskId);
  if (test == nullptr) {
    DIAG_LOG(kLogError) << " init task info failed";
    return false;
  }
  // emplace on the multimap keeps any test of another type at the same url; FindTestEntry tells
  // them apart by type.
  testsByUrl_.emplace(target.url, test);
  ++runningTests_[type];
  info->AttachTo(this, test);
  tasksById_.emplace(task.taskId, std::move(info));
  return true;
}

// Runs synchronously into networkInfo_. The result is sent only by ReportNetworkInfo from
// PostStartSuccess, so a later network-info task first overwrites it.
uint32_t CNetworkProvider::GetNetworkInfo(const StartTaskHeader& task) {
  QueryNetworkInfo query;
  if (!query.DeformatJson(task.lastJson) || !IsAcceptedIpType(query.ip_type)) {
    DIAG_LOG(kLogError) << " invalid param";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  networkInfo_ = NetworkInfoResult();
  if (!NetDiagGetNetworkInfo(query.ip_type == 4, &networkInfo_)) {
    DIAG_LOG(kLogError) << " NetDiagGetNetworkInfo failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  return 0;
}

// Deferred work for a started task: network info is reported, a check runs, and tasks from
// kNetTaskMtr through kNetTaskTraceroute flush the results their task info holds. Other types do
// nothing here.
void CNetworkProvider::PostStartSuccess(const std::string& js_call_id,
                                        const std::shared_ptr<StartTaskHeader>& task) {
  if (task == nullptr) return;
  const int32_t type = task->typeCode;
  if (type == kNetTaskNetworkInfo) {
    ReportNetworkInfo(js_call_id, *task);
    return;
  }
  if (type == kNetTaskCheck) {
    checks_->Run(task->taskId);
    return;
  }
  if (type < kNetTaskMtr || type > kNetTaskTraceroute) return;
  if (std::shared_ptr<NetworkTaskInfo> info = FindTask(task->taskId)) info->FlushPendingResults();
}

void CNetworkProvider::ReportNetworkInfo(const std::string& js_call_id,
                                         const StartTaskHeader& task) {
  Json::Value update = TaskHeader(task);
  update["payload"] = MakeNetworkInfoPayload(networkInfo_);
  // proxy_setting is added only when the web-service interface can be found.
  if (InitWebSvrNetDiag()) {
    Json::Value proxy;
    webService_->GetProxySetting(&proxy);
    update["payload"]["proxy_setting"] = std::move(proxy);
  }
  update["msg_type"] = "update";
  NotifyPage(js_call_id, update);
  // Network info finishes at once: the update is followed by an auto stop for the same task.
  Json::Value stop = TaskHeader(task);
  stop["msg_type"] = "stop";
  stop["stopType"] = "auto";
  NotifyPage(js_call_id, stop);
}

void CNetworkProvider::StopDiagnostic(const WebMsgHeaderPtr& stop_message,
                                      const StopTask& stop_entry) {
  const StopDiagInfo* request =
      stop_message != nullptr ? stop_message->BodyAs<StopDiagInfo>() : nullptr;
  // When the body is not available as a StopDiagInfo, the stop is only logged and no task is
  // removed.
  if (request == nullptr) {
    DIAG_LOG(kLogError) << " invalid param";
    return;
  }
  // The id is tried in all three places, because it may belong to a test task, a media task or a
  // check.
  RemoveTask(stop_entry.taskId);
  media_->Stop(stop_entry.taskId);
  checks_->Stop(stop_entry.taskId);
  if (request->forced) return;
  Json::Value stop(Json::objectValue);
  // context and taskId are added only when the context is an object and the id is non-zero.
  // stopType is "auto" for a timeout and "manual" otherwise.
  if (stop_entry.context.isObject() && stop_entry.taskId != 0) {
    stop["context"] = stop_entry.context;
    stop["taskId"] = Json::UInt64(stop_entry.taskId);
  }
  stop["msg_type"] = "stop";
  stop["stopType"] = request->fromTimeout ? "auto" : "manual";
  NotifyPage(stop_message->jsCallId, stop);
}

uint32_t CNetworkProvider::OnReceiveDiagnosticCommand(const WebMsgHeaderPtr& /*command*/) {
  DIAG_LOG(kLogInfo) << "";
  return 0;
}

uint32_t CNetworkProvider::HandleNetworkSnifferRequest(const std::string& js_call_id,
                                                       const StartTaskHeader& task,
                                                       const TestTarget& target) {
  const int32_t type = task.typeCode;
  const NetworkTaskKind* kind = KindOfType(type);
  NetworkSnifferDiagInfo info;
  // Only kinds with a non-zero snifferMode, a parsable body and an accepted ip_type go on to get a
  // sniffer.
  if (kind == nullptr || kind->snifferMode == 0 || !info.DeformatJson(task.lastJson) ||
      !IsAcceptedIpType(info.ip_type)) {
    DIAG_LOG(kLogError) << " invalid working mode";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  INetSniffer* sniffer = nullptr;
  const uint32_t error = NetDiagGetSniffer(kind->snifferMode, &sniffer);
  if (error != 0 || sniffer == nullptr) {
    DIAG_LOG(kLogError) << " NetDiagGetSniffer failed, error code:" << error
                        << ", test url size:" << testsByUrl_.size();
    return SnifferErrorToCode(error);
  }
  // The sniffer probes target.host, which has no probe suffix, while its results are looked up by
  // target.url, which carries it.
  if (const char* failed = StartSniffer(*sniffer, info, target.host, target.probe, type,
                                        MakeSnifferCallback(target, type))) {
    DIAG_LOG(kLogError) << " " << failed << " failed, error code:" << sniffer->GetErrorCode();
    sniffer->Release();
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // After a caching failure the scheduled sniffer is stopped as well as released; a configuration
  // failure above only releases it.
  if (CacheTask(js_call_id, task, target, std::string(), sniffer)) return 0;
  sniffer->Stop();
  sniffer->Release();
  return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
}

SnifferCallback CNetworkProvider::MakeSnifferCallback(const TestTarget& target, int32_t task_type) {
  // The record is valid only during the call and the call may come on any thread: carry a
  // copy to the main thread and look the provider up there.
  return [weak = weak_from_this(), url = target.url, kind = target.kind, probe = target.probe,
          task_type](const PacketSniffResult* record) {
    // A null record stays null here and is logged in OnSnifferResult on the main thread.
    std::shared_ptr<const PacketSniffResult> copy =
        record != nullptr ? std::make_shared<const PacketSniffResult>(*record) : nullptr;
    // The provider is held weakly, so a result that arrives on the main thread after the provider
    // is gone is dropped.
    auto deliver = [weak, url, kind, probe, task_type, copy] {
      if (std::shared_ptr<CNetworkProvider> provider = weak.lock()) {
        provider->OnSnifferResult(task_type, kind, url, copy.get(), probe);
      }
    };
    // If the post fails, the result is lost and only a log line records it.
    if (!PostToMain("NetworkSnifferResult", std::move(deliver))) {
      DIAG_LOG(kLogError) << " post sniffer result failed";
    }
  };
}

void CNetworkProvider::OnSnifferResult(int32_t task_type, const std::string& kind,
                                       const std::string& url, const PacketSniffResult* record,
                                       const ProbeParams& probe) {
  if (record == nullptr) {
    DIAG_LOG(kLogError) << " OnSnifferResult no result";
    return;
  }
  // Held until the result is handled: a "stop" makes the provider forget the test.
  std::shared_ptr<TestInfo> test = FindTest(url, task_type);
  if (test == nullptr) {
    DIAG_LOG(kLogError) << " can't find test info for: "
                        << "task type " << kind << ", url " << url << " " << record->state;
    return;
  }
  Json::Value message;
  // Finished and stopped both become an auto stop. An unknown state leaves message null.
  switch (record->state) {
    case kSniffStateStart:
      message["msg_type"] = "update";
      message["payload"] = MakeSnifferStartPayload(*record);
      break;
    case kSniffStateResult:
      OnSnifferUpdateResult(task_type, *record, probe, message);
      break;
    case kSniffStateError:
      message["msg_type"] = "error";
      message["payload"] = MakeSnifferErrorPayload(*record);
      break;
    case kSniffStateFinished:
    case kSniffStateStopped:
      message["msg_type"] = "stop";
      message["stopType"] = "auto";
      break;
    default:
      break;
  }
  DIAG_LOG(kLogInfo) << " result of " << kind << " for " << url << ": "
                     << " length:" << host::WriteCompactJson(message).size();
  // message is still null, and so is dropped here, for an unknown state or for a task type that
  // OnSnifferUpdateResult does not handle.
  if (message.isObject()) test->AddResult(message);
}

void CNetworkProvider::OnSnifferUpdateResult(int32_t task_type, const PacketSniffResult& record,
                                             const ProbeParams& probe, Json::Value& message) const {
  // Each sniffer type has its own payload builder. For any other type, message is left untouched.
  switch (task_type) {
    case kNetTaskMtr:
      message["payload"] = MakeMtrHopPayload(record);
      break;
    case kNetTaskPing:
      message["payload"] = MakePingReplyPayload(record);
      break;
    case kNetTaskTraceroute:
      message["payload"] = MakeRouteHopPayload(record);
      break;
    case kNetTaskMultiPing:
      message["payload"] = MakeMultiPingPayload(record);
      break;
    default:
      DIAG_LOG(kLogError) << " invalid task type:" << task_type;
      return;
  }
  // The hop-based types, MTR and traceroute, are flagged to AddProbeKeys.
  AddProbeKeys(probe, record, task_type == kNetTaskMtr || task_type == kNetTaskTraceroute,
               &message["payload"]);
  message["msg_type"] = "update";
  if (task_type != kNetTaskMultiPing) return;
  // Missing counts read as 0. Example: sent 4 and received 4 adds no code; received 3 gives
  // SOME_LOST; received 0 gives NOTHING_RECEIVED.
  const uint32_t received = record.received.value_or(0);
  if (received != record.sent.value_or(0)) {
    message["code"] = received == 0 ? RESULT_DIAGNOSTIC_MULTIPING_NOTHING_RECEIVED
                                    : RESULT_DIAGNOSTIC_MULTIPING_SOME_LOST;
  }
}

// The interface is looked up until found. On success the provider becomes the web service's
// diagnostic delegate, which the destructor undoes.
bool CNetworkProvider::InitWebSvrNetDiag() {
  if (webService_ != nullptr) return true;
  webService_ = static_cast<ITLWebServiceDiagnosticDAPI*>(
      FindHostInterface(kWebServiceModuleId, kWebServiceDiagnosticClassId));
  if (webService_ == nullptr) return false;
  webService_->SetDiagnosticDelegate(this);
  return true;
}

uint32_t CNetworkProvider::GetHttpVisitInfo(const std::string& js_call_id,
                                            const StartTaskHeader& task, const TestTarget& target) {
  if (!InitWebSvrNetDiag()) {
    DIAG_LOG(kLogError) << " InitWebSvrNetDiag failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // The url doubles as the call id: results come back keyed by it.
  const std::string test_id = webService_->startNetDiag(target.url, target.kind, target.url);
  // An empty test id means the web service did not start a test.
  if (test_id.empty()) {
    DIAG_LOG(kLogError) << " startNetDiag for " << target.url << " failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // If the task cannot be tracked, the web test that just started is stopped, so no test runs
  // without a task.
  if (CacheTask(js_call_id, task, target, test_id, nullptr)) return 0;
  webService_->StopNetDiag(test_id);
  return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
}

uint32_t CNetworkProvider::onResult(const std::string& kind, uint32_t result_type,
                                    Json::Value& result) {
  // result is copied into the lambda, and mutable lets that copy be passed as the non-const
  // reference OnWebServiceResult takes. The provider is held weakly.
  auto deliver = [weak = weak_from_this(), kind, result_type, result]() mutable {
    if (std::shared_ptr<CNetworkProvider> provider = weak.lock()) {
      provider->OnWebServiceResult(kind, result_type, result);
    }
  };
  if (!PostToMain("WebServiceNetDiagResult", std::move(deliver))) {
    DIAG_LOG(kLogError) << " post web service result failed";
  }
  // Always returns 0, whether or not the post succeeded.
  return 0;
}

void CNetworkProvider::OnWebServiceResult(const std::string& kind, uint32_t result_type,
                                          Json::Value& result) {
  // st_js_call_id carries the url that was given to startNetDiag as the call id. Together with the
  // kind's task type, it locates the test.
  const Json::Value* call_id =
      HasMember(result, "st_js_call_id") ? &result["st_js_call_id"] : nullptr;
  if (call_id == nullptr || !call_id->isString()) {
    DIAG_LOG(kLogError) << " invalid result, no task id";
    return;
  }
  const std::string url = call_id->asString();
  const int32_t task_type = TypeOfKind(kind);
  // TypeOfKind yields 0 for a kind it does not know.
  if (task_type == 0) {
    DIAG_LOG(kLogError) << " invalid session type " << kind;
    return;
  }
  std::shared_ptr<TestInfo> test = FindTest(url, task_type);
  if (test == nullptr) {
    DIAG_LOG(kLogError) << " can't find test info for: "
                        << "task type " << kind << ", url " << url;
    return;
  }
  Json::Value message(Json::objectValue);
  // Other result types leave msg_type unset. A timeout is an error with
  // RESULT_DIAGNOSTIC_TASK_TIMEOUT as its code.
  if (result_type == kWebDiagResult) {
    message["msg_type"] = "update";
  } else if (result_type == kWebDiagError || result_type == kWebDiagTimeout) {
    message["msg_type"] = "error";
  }
  if (result_type == kWebDiagTimeout) message["code"] = RESULT_DIAGNOSTIC_TASK_TIMEOUT;
  RewriteWebServiceResult(result);
  DIAG_LOG(kLogInfo) << " result of " << kind << " for " << url << ": "
                     << host::WriteCompactJson(result);
  message["payload"] = std::move(result);
  test->AddResult(message);
  // One web-service result completes the test: the result is added and the test is finished
  // straight away.
  test->Finish();
}

std::shared_ptr<NetworkTaskInfo> CNetworkProvider::FindTask(uint64_t task_id) const {
  const auto it = tasksById_.find(task_id);
  return it != tasksById_.end() ? it->second : nullptr;
}

void CNetworkProvider::RemoveTask(uint64_t task_id) {
  // Moved out first: its destructor may make the provider forget its test.
  std::shared_ptr<NetworkTaskInfo> task;
  const auto it = tasksById_.find(task_id);
  if (it == tasksById_.end()) return;
  task = std::move(it->second);
  // The erase completes before task is released at the end of the scope.
  tasksById_.erase(it);
}

// The same url may hold tests of several types. Returns the first entry whose taskType matches, or
// end().
CNetworkProvider::TestMap::iterator CNetworkProvider::FindTestEntry(const std::string& url,
                                                                    int32_t task_type) {
  auto [it, end] = testsByUrl_.equal_range(url);
  for (; it != end; ++it) {
    if (it->second->taskType() == task_type) return it;
  }
  return testsByUrl_.end();
}

std::shared_ptr<TestInfo> CNetworkProvider::FindTest(const std::string& url, int32_t task_type) {
  const auto it = FindTestEntry(url, task_type);
  return it != testsByUrl_.end() ? it->second : nullptr;
}

// Removes the test entry for url and type, then decrements its type's count in runningTests_.
void CNetworkProvider::OnTestOutdated(int32_t task_type, const std::string& url) {
  const auto it = FindTestEntry(url, task_type);
  if (it == testsByUrl_.end()) return;
  // Released at the end of this scope, unless a result being handled still holds it.
  std::shared_ptr<TestInfo> test = std::move(it->second);
  testsByUrl_.erase(it);
  const auto count = runningTests_.find(task_type);
  // A missing or zero count is logged and left as it is, so the counter never goes below zero.
  if (count == runningTests_.end() || count->second < 1) {
    DIAG_LOG(kLogError) << " type " << TaskTypeName(task_type) << " count not correct";
    return;
  }
  --count->second;
}

int32_t CNetworkProvider::RunningTestCount(int32_t task_type) const {
  const auto it = runningTests_.find(task_type);
  return it != runningTests_.end() ? it->second : 0;
}

void CNetworkProvider::NotifyPage(const std::string& js_call_id, Json::Value& message) {
  // A check claims the messages of its own sub-tasks first. checks_ is null once the destructor
  // has reset it, and messages then go straight to the delegate.
  if (checks_ != nullptr && checks_->TakeSubMessage(message)) return;
  if (delegate != nullptr) delegate->OnProviderNotify(providerType_, js_call_id, message, 0);
}

void CNetworkProvider::StopWebServiceTest(const std::string& test_id) {
  // The interface may be looked up here as well. If the web service is missing, nothing is
  // stopped.
  if (InitWebSvrNetDiag()) webService_->StopNetDiag(test_id);
}

}  // namespace diagnostic

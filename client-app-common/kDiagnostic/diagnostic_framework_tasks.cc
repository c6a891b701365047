// DiagnosticFramework: starting, throttling, timing out, retrying and stopping tasks.
#include <utility>

#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "idiagnostic_provider.h"
#include "messages/diag_msg_factory.h"

namespace diagnostic {
namespace {

// Delay before the first retry and interval between retries of the timer that reruns parked tasks.
constexpr uint32_t kDelayRetryIntervalMs = 5000;
// msg_type value that marks a task's last report; a provider report carrying it removes the task
// from runningTasks_.
constexpr char kMsgTypeStop[] = "stop";

// Base stop report holding only taskId and context; callers add msg_type, stopType and taskType.
Json::Value StopReport(uint64_t task_id, const Json::Value& context) {
  Json::Value report(Json::objectValue);
  report["taskId"] = Json::Value(static_cast<Json::UInt64>(task_id));
  report["context"] = context;
  return report;
}

}  // namespace

// Once the body casts, the result is 0 even if tasks fail: each failure is posted to the page as
// its own message after the whole tree has been traversed.
uint32_t DiagnosticFramework::OnStartDiagnostic(const WebMsgHeaderPtr& message) {
  if (message == nullptr) {
    DIAG_LOG(kLogError) << " pInfo is nullptr";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  auto* info = message->BodyAs<StartDiagInfo>();
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " cast to "
                        << "StartDiagInfo"
                        << " failed";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  DIAG_LOG(kLogInfo) << ": "
                     << "jsCallId"
                     << " " << message->jsCallId;
  // Null when no rate limits were asked for or when the top task id already has an adapter; tasks
  // then post their reports directly.
  const std::shared_ptr<TaskRateLimitInfo> rate_limit = AddRateLimitAdapter(*info);
  // The tree is shared with delayed retries, which may outlive the message.
  const auto task = std::make_shared<StartTaskHeader>(std::move(info->task));
  // Providers read the task's own parameters from what it was read from.
  task->lastJson = info->lastJson;
  std::vector<ReportStartErrorInfo> errors;
  // The top task has parent id 0.
  TraverseRunTask(info->msgBase.jsCallId, 0, task, info->timeout, &errors, rate_limit);
  PostStartErrors(info->msgBase.jsCallId, errors);
  return 0;
}

void DiagnosticFramework::PostStartErrors(const std::string& js_call_id,
                                          std::vector<ReportStartErrorInfo>& errors) {
  for (ReportStartErrorInfo& error : errors) {
    PostMessageToWebview(js_call_id, static_cast<int32_t>(error.code), error.report);
  }
}

// Walks the task tree recursively and stores the timeout on every node. A node with an unknown
// type or an id already in use only adds an error. A group runs all of its children with the group
// as parent. A leaf is started by the provider for its type and is then recorded, parked for
// later, or added as an error.
uint32_t DiagnosticFramework::TraverseRunTask(
    const std::string& js_call_id, uint64_t parent_task_id,
    const std::shared_ptr<StartTaskHeader>& task, uint32_t timeout,
    std::vector<ReportStartErrorInfo>* errors,
    const std::shared_ptr<TaskRateLimitInfo>& rate_limit) {
  task->timeout = timeout;
  // Formats the failing task's own report into the error entry and returns the code, so each
  // failing branch can return it directly.
  const auto add_error = [&](uint32_t code) {
    ReportStartErrorInfo error{code, Json::Value(Json::objectValue)};
    task->FormatReportJson(error.report);
    errors->push_back(std::move(error));
    return code;
  };
  if (task->typeCode == kTaskTypeUnknown) {
    DIAG_LOG(kLogError) << " invalid test type? Why";
    return add_error(RESULT_DIAGNOSTIC_INVALID_PARAM);
  }
  // Ids must be unique across running tasks, groups with children, parked tasks and groups being
  // traversed.
  if (IsTaskIdKnown(task->taskId)) {
    DIAG_LOG(kLogError) << " task id exist";
    return add_error(RESULT_DIAGNOSTIC_INVALID_PARAM);
  }
  if (task->typeCode == kTaskTypeGroup) {
    // A group is not registered before its first child runs, yet a child with its id (or an
    // ancestor's) would make a task its own descendant, and stopping it would never end.
    openGroups_.insert(task->taskId);
    uint32_t code = 0;
    // Every child runs even after a sibling fails, and the group returns only the last child's
    // code. For children giving 0, X, 0 the result is 0, while X is still in errors.
    for (const auto& sub : task->tasks) {
      code = TraverseRunTask(js_call_id, task->taskId, sub, timeout, errors, rate_limit);
    }
    openGroups_.erase(task->taskId);
    return code;
  }
  const int32_t provider_type = ProviderTypeOfTask(task->typeCode);
  const auto found = providers_.find(provider_type);
  if (found == providers_.end()) return add_error(RESULT_DIAGNOSTIC_NO_PROVIDER_AVAILABLE);
  IDiagnosticProvider* provider = found->second;

  const uint32_t code = provider->StartDiagnostic(js_call_id, task);
  if (code == 0) {
    // The task is recorded, with its timeout armed, before the provider posts its start success.
    AddTaskIntoList(js_call_id, parent_task_id, task, timeout, provider, rate_limit);
    provider->PostStartSuccess(js_call_id, task);
  } else if (code == RESULT_DIAGNOSTIC_RUN_LATER) {
    // RUN_LATER parks everything needed to repeat this same call later, including the parent id
    // and rate limit.
    ParkDelayedTask(provider_type, {js_call_id, parent_task_id, task, timeout, rate_limit});
  } else {
    add_error(code);
  }
  return code;
}

bool DiagnosticFramework::IsTaskIdKnown(uint64_t task_id) const {
  // groupChildren_ is keyed by parent id, so a group counts as known while any of its children are
  // registered.
  return runningTasks_.count(task_id) != 0 || groupChildren_.count(task_id) != 0 ||
         delayedTaskIds_.count(task_id) != 0 || openGroups_.count(task_id) != 0;
}

bool DiagnosticFramework::AddTaskIntoList(const std::string& js_call_id, uint64_t parent_task_id,
                                          const std::shared_ptr<StartTaskHeader>& task,
                                          uint32_t timeout, IDiagnosticProvider* provider,
                                          const std::shared_ptr<TaskRateLimitInfo>& rate_limit) {
  // A zero id, a type code below 2, a zero timeout or a null provider records nothing and gives
  // false.
  if (task->taskId == 0 || task->typeCode < 2 || timeout == 0 || provider == nullptr) {
    return false;
  }
  auto record = std::make_shared<TaskDetailInfo>(weak_from_this(), provider, *task, parent_task_id,
                                                 js_call_id, rate_limit);
  InitTimeoutTask(record, timeout);
  // The record is keyed by task id; IsTaskIdKnown has already rejected duplicate ids before this
  // point.
  runningTasks_[task->taskId] = std::move(record);
  return true;
}

std::list<uint64_t>::iterator DiagnosticFramework::AddGroupChild(const TaskDetailInfo& task) {
  // The first child creates the parent's list. The returned iterator stays valid while other
  // children are added or removed, which lets RemoveGroupChild erase in constant time.
  std::list<uint64_t>& children = groupChildren_[task.parentTaskId];
  return children.insert(children.end(), task.taskId);
}

// Erases through the stored position, which must belong to this parent's list. The parent entry is
// removed with its last child, so the group id stops counting as known.
void DiagnosticFramework::RemoveGroupChild(const TaskDetailInfo& task) {
  const auto it = groupChildren_.find(task.parentTaskId);
  if (it == groupChildren_.end()) return;
  it->second.erase(task.groupPosition);
  if (it->second.empty()) groupChildren_.erase(it);
}

void DiagnosticFramework::InitTimeoutTask(const std::shared_ptr<TaskDetailInfo>& record,
                                          uint32_t timeout) {
  // Without the task manager or with a zero timeout the task never times out.
  if (GetKMTManager() == nullptr || timeout == 0) return;
  std::weak_ptr<DiagnosticFramework> weak_self = weak_from_this();
  std::weak_ptr<TaskDetailInfo> weak_record = record;
  // The callback holds only weak pointers. A record that is no longer held anywhere, because it
  // left runningTasks_, makes the lock fail, so a late timer does nothing.
  record->timeoutTask =
      CreateKorvoTask(korvotask::TaskAttr("InitTimeoutTask", {korvotask::kDiagnosticKey}, timeout,
                                          0, 0, KORVO_TASK_HERE),
                      [weak_self, weak_record] {
                        const auto self = weak_self.lock();
                        const auto task = weak_record.lock();
                        if (self != nullptr && task != nullptr) self->OnTaskTimeout(task);
                      });
  PostTaskToMainThread(record->timeoutTask);
}

// Posts a timeout error for the task, then runs an internal stop for that task alone, marked
// fromTimeout, so the provider stops it and the stop report says "auto".
void DiagnosticFramework::OnTaskTimeout(const std::shared_ptr<TaskDetailInfo>& record) {
  DIAG_LOG(kLogWarning) << " task " << record->taskId << " timeout";
  Json::Value report = StopReport(record->taskId, record->context);
  report["taskType"] = TaskTypeName(record->typeCode);
  report["msg_type"] = "error";
  PostMessageToWebview(record->jsCallId, RESULT_DIAGNOSTIC_TASK_TIMEOUT, report);

  const WebMsgHeaderPtr stop = NewInternalStop(record->jsCallId);
  if (stop == nullptr) return;
  auto* info = stop->BodyAs<StopDiagInfo>();
  auto entry = std::make_shared<StopTask>();
  entry->taskId = record->taskId;
  entry->context = record->context;
  info->tasks.push_back(std::move(entry));
  info->fromTimeout = true;
  OnStopDiagnostic(stop);
}

// Builds a StopDiagnostic message and sets the call id on both the header and the body; null if
// creation or the cast fails.
WebMsgHeaderPtr DiagnosticFramework::NewInternalStop(const std::string& js_call_id) {
  WebMsgHeaderPtr stop = CreateMsgFromFuncName("StopDiagnostic");
  if (stop == nullptr) {
    DIAG_LOG(kLogError) << " new stop info failed";
    return nullptr;
  }
  auto* info = stop->BodyAs<StopDiagInfo>();
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " !!! why touch here !!!";
    return nullptr;
  }
  stop->jsCallId = js_call_id;
  info->msgBase.jsCallId = js_call_id;
  return stop;
}

// An adapter is made only when both the cycle interval and the per-cycle maximum are nonzero and
// none exists yet for the top task id. If the adapter fails to start, the result is null and the
// tree runs without rate limits.
std::shared_ptr<TaskRateLimitInfo> DiagnosticFramework::AddRateLimitAdapter(
    const StartDiagInfo& info) {
  const uint64_t top_id = info.task.taskId;
  if (info.maxSizePerCycle == 0 || info.reportCycleInterval == 0 ||
      rateLimits_.count(top_id) != 0) {
    return nullptr;
  }
  auto adapter = std::make_shared<ReportAdapter>(
      weak_from_this(), info.reportCycleInterval, static_cast<int32_t>(info.maxSizePerCycle),
      [](DiagnosticFramework& self, QueuedReport& report) {
        return self.PostMessageToWebview(report.jsCallId, report.code, report.message);
      },
      [top_id](DiagnosticFramework& self) { return self.IsAdapterForTaskOutdated(top_id); });
  if (!adapter->Start(korvotask::kMainThreadRunner)) return nullptr;
  auto rate_limit = std::make_shared<TaskRateLimitInfo>();
  rate_limit->adapter = std::move(adapter);
  rateLimits_[top_id] = rate_limit;
  DIAG_LOG(kLogInfo) << " add timer adapter for task " << top_id
                     << ", reportCycleInterval:" << info.reportCycleInterval
                     << ", maxSizePerCycle:" << info.maxSizePerCycle;
  return rate_limit;
}

// An adapter is kept while any task id is tracked or reports are still queued. Once both are
// empty, its entry is erased here and the check reports true; a missing entry also reports true.
bool DiagnosticFramework::IsAdapterForTaskOutdated(uint64_t task_id) {
  const auto it = rateLimits_.find(task_id);
  if (it == rateLimits_.end()) return true;
  const TaskRateLimitInfo& info = *it->second;
  if (!info.taskIds.empty() || !info.adapter->Empty()) return false;
  rateLimits_.erase(it);
  DIAG_LOG(kLogInfo) << " adapter for task id " << task_id << " outdated";
  return true;
}

std::shared_ptr<TaskDetailInfo> DiagnosticFramework::FindRunningTask(uint64_t task_id) const {
  const auto it = runningTasks_.find(task_id);
  // Null for ids that are parked, for groups, and for tasks already removed.
  return it != runningTasks_.end() ? it->second : nullptr;
}

bool DiagnosticFramework::OnProviderNotify(int32_t provider_type, const std::string& js_call_id,
                                           Json::Value& message, uint32_t code) {
  if (providers_.count(provider_type) == 0) {
    DIAG_LOG(kLogError) << ": Invalid "
                        << "providerType"
                        << " " << provider_type;
    return false;
  }
  ReportStopHookInfo hook;
  // Only reports that parse, carry a nonzero taskId and belong to a running task get taskType and
  // queuing; all others are posted directly.
  if (hook.DeformatJson(message) && hook.taskId != 0) {
    if (const std::shared_ptr<TaskDetailInfo> task = FindRunningTask(hook.taskId)) {
      task->reported = true;
      message["taskType"] = TaskTypeName(task->typeCode);
      const bool queued = task->rateLimit != nullptr;
      // The report is queued before a final stop removes the task, so the last report also goes
      // through the adapter.
      if (queued) {
        task->rateLimit->adapter->Push({js_call_id, static_cast<int32_t>(code), message});
      }
      if (hook.msg_type == kMsgTypeStop) {
        RemoveRunningTask(hook.taskId);
        DIAG_LOG(kLogInfo) << " task " << hook.taskId << " finish";
      }
      // Queued reports are sent by the adapter's cycle, not here.
      if (queued) return true;
    }
  }
  return PostMessageToWebview(js_call_id, static_cast<int32_t>(code), message);
}

void DiagnosticFramework::RemoveRunningTask(uint64_t task_id) {
  const auto it = runningTasks_.find(task_id);
  if (it == runningTasks_.end()) return;
  // The provider type is read before the erase may free the record. The freed slot then triggers a
  // retry of that provider's parked tasks.
  const int32_t provider_type = it->second->provider->providerType();
  runningTasks_.erase(it);
  ScheduleDelayedRetry(provider_type);
}

void DiagnosticFramework::ParkDelayedTask(int32_t provider_type, DelayedTask delayed) {
  DelayedTaskList& list = delayedTasks_[provider_type];
  delayedTaskIds_.insert(delayed.task->taskId);
  // Telling the rate limit about the parked id keeps its adapter from being judged outdated while
  // the task waits.
  if (delayed.rateLimit != nullptr) delayed.rateLimit->AddTask(delayed.task->taskId);
  list.tasks.push_back(std::move(delayed));
  ++list.count;
  NewDelayRunningTaskTimer();
}

void DiagnosticFramework::NewDelayRunningTaskTimer() {
  // Only one retry timer is kept; a new one is made only when none exists or the last one has
  // finished or been cancelled.
  if (delayTimer_ != nullptr && !delayTimer_->IsFinishedOrCancelled()) return;
  std::weak_ptr<DiagnosticFramework> weak_self = weak_from_this();
  delayTimer_ = CreateKorvoTask(
      korvotask::TaskAttr("NewDelayRunningTaskTimer", {korvotask::kDiagnosticKey},
                          kDelayRetryIntervalMs, -1, kDelayRetryIntervalMs, KORVO_TASK_HERE),
      [weak_self] {
        const auto self = weak_self.lock();
        if (self == nullptr) {
          CancelMyself(false);
          return;
        }
        // Every provider with a list gets a retry; empty lists are skipped inside
        // ScheduleDelayedRetry.
        for (const auto& [provider_type, list] : self->delayedTasks_) {
          self->ScheduleDelayedRetry(provider_type);
        }
      });
  PostTaskToMainThread(delayTimer_);
}

void DiagnosticFramework::ScheduleDelayedRetry(int32_t provider_type) {
  const auto it = delayedTasks_.find(provider_type);
  if (it == delayedTasks_.end() || it->second.tasks.empty()) return;
  std::weak_ptr<DiagnosticFramework> weak_self = weak_from_this();
  // The retry runs as a separate main-thread task, so a caller such as RemoveRunningTask finishes
  // its own bookkeeping before a parked task restarts.
  PostTaskToMainThread(
      CreateKorvoTask(korvotask::TaskAttr("running delay task", {korvotask::kDiagnosticKey}, 0, 0,
                                          0, KORVO_TASK_HERE),
                      [weak_self, provider_type] {
                        if (const auto self = weak_self.lock())
                          self->RunDelayedTasks(provider_type);
                      }));
}

void DiagnosticFramework::RunDelayedTasks(int32_t provider_type) {
  const auto it = delayedTasks_.find(provider_type);
  if (it == delayedTasks_.end()) return;
  // The list is taken out and the entry reset first, so tasks that ask to run later again go into
  // a fresh list instead of the one being walked. For example, with three tasks parked, if one
  // starts and two defer, the entry ends up with two tasks and a count of 2.
  std::list<DelayedTask> taken = std::move(it->second.tasks);
  it->second = DelayedTaskList();
  for (DelayedTask& delayed : taken) {
    // The id is cleared before the rerun; otherwise IsTaskIdKnown would reject the task as a
    // duplicate.
    delayedTaskIds_.erase(delayed.task->taskId);
    if (delayed.rateLimit != nullptr) delayed.rateLimit->EraseTask(delayed.task->taskId);
    std::vector<ReportStartErrorInfo> errors;
    TraverseRunTask(delayed.jsCallId, delayed.parentTaskId, delayed.task, delayed.timeout, &errors,
                    delayed.rateLimit);
    PostStartErrors(delayed.jsCallId, errors);
  }
}

// Forgets a provider's parked tasks and their bookkeeping without running them and without posting
// anything.
void DiagnosticFramework::DropDelayedTasks(int32_t provider_type) {
  const auto it = delayedTasks_.find(provider_type);
  if (it == delayedTasks_.end()) return;
  for (const DelayedTask& delayed : it->second.tasks) {
    delayedTaskIds_.erase(delayed.task->taskId);
    if (delayed.rateLimit != nullptr) delayed.rateLimit->EraseTask(delayed.task->taskId);
  }
  delayedTasks_.erase(it);
}

bool DiagnosticFramework::TakeDelayedTask(uint64_t task_id, DelayedTask* taken) {
  // The id set rejects unknown ids before the linear search through every provider's list.
  if (delayedTaskIds_.count(task_id) == 0) return false;
  for (auto& [provider_type, list] : delayedTasks_) {
    for (auto it = list.tasks.begin(); it != list.tasks.end(); ++it) {
      if (it->task->taskId != task_id) continue;
      *taken = std::move(*it);
      list.tasks.erase(it);
      --list.count;
      delayedTaskIds_.erase(task_id);
      if (taken->rateLimit != nullptr) taken->rateLimit->EraseTask(task_id);
      return true;
    }
  }
  return false;
}

// Stop report for a parked task that never started; taskType is the task header's own text.
void DiagnosticFramework::PostManualStop(const std::string& js_call_id,
                                         const DelayedTask& delayed) {
  Json::Value report = StopReport(delayed.task->taskId, delayed.task->context);
  report["msg_type"] = kMsgTypeStop;
  report["stopType"] = "manual";
  report["taskType"] = delayed.task->taskType;
  PostMessageToWebview(js_call_id, 0, report);
}

uint32_t DiagnosticFramework::OnStopDiagnostic(const WebMsgHeaderPtr& message) {
  if (message == nullptr) {
    DIAG_LOG(kLogError) << " pInfo is nullptr";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  auto* info = message->BodyAs<StopDiagInfo>();
  if (info == nullptr) {
    DIAG_LOG(kLogError) << " cast to "
                        << "StopDiagInfo"
                        << " failed";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  const std::string& js_call_id = info->msgBase.jsCallId;
  DIAG_LOG(kLogInfo) << ": "
                     << "jsCallId"
                     << " " << js_call_id;

  std::vector<Json::Value> reports;
  // An empty task list means stop everything.
  const bool stop_all = info->tasks.empty();
  if (stop_all) {
    // Stop-all runs silently when forced or when the request asks for no report, so parked tasks
    // get no manual stop.
    StopAllTasks(message, info->forced || !info->report);
  } else {
    for (const auto& entry : info->tasks) {
      StopListedTask(message, *entry, info->forced, false, &reports);
    }
  }
  // Forced stops and stops without a call id post no stop reports.
  if (info->forced || js_call_id.empty()) return 0;
  const char* stop_type = info->fromTimeout ? "auto" : "manual";
  // A stop-all that produced no reports answers with one report formatted from the request itself.
  if (reports.empty() && stop_all) {
    Json::Value own(Json::objectValue);
    info->FormatReportJson(own);
    reports.push_back(std::move(own));
  }
  for (Json::Value& report : reports) {
    report["msg_type"] = kMsgTypeStop;
    report["stopType"] = stop_type;
    PostMessageToWebview(js_call_id, 0, report);
  }
  return 0;
}

void DiagnosticFramework::StopAllTasks(const WebMsgHeaderPtr& message, bool silent) {
  // Iterates a copy, so stopping providers cannot disturb the loop. The clear afterwards skips
  // RemoveRunningTask, so no retries are scheduled.
  const auto running = runningTasks_;
  for (const auto& [task_id, task] : running) {
    StopTask entry;
    entry.taskId = task_id;
    entry.context = task->context;
    task->provider->StopDiagnostic(message, entry);
  }
  runningTasks_.clear();
  // A copy is needed because DropDelayedTasks erases the entries being walked.
  const auto delayed = delayedTasks_;
  for (const auto& [provider_type, list] : delayed) {
    DropDelayedTasks(provider_type);
    if (silent) continue;
    for (const DelayedTask& task : list.tasks) PostManualStop(message->jsCallId, task);
  }
}

void DiagnosticFramework::StopListedTask(const WebMsgHeaderPtr& message, const StopTask& entry,
                                         bool forced, bool in_group,
                                         std::vector<Json::Value>* reports) {
  // A group stops each of its children with in_group set and no report list, so only the group
  // itself is reported. The children list is copied because it shrinks as they stop.
  const auto group = groupChildren_.find(entry.taskId);
  if (group != groupChildren_.end()) {
    // Children leave the list as they stop, so walk a copy.
    const std::list<uint64_t> children = group->second;
    for (uint64_t child : children) {
      StopTask child_entry;
      child_entry.taskId = child;
      if (const auto task = FindRunningTask(child)) child_entry.context = task->context;
      StopListedTask(message, child_entry, forced, true, nullptr);
    }
    if (reports != nullptr) reports->push_back(StopReport(entry.taskId, entry.context));
    return;
  }
  if (const std::shared_ptr<TaskDetailInfo> task = FindRunningTask(entry.taskId)) {
    task->provider->StopDiagnostic(message, entry);
    RemoveRunningTask(entry.taskId);
    return;
  }
  DelayedTask delayed;
  if (TakeDelayedTask(entry.taskId, &delayed)) {
    // Parked tasks get a manual stop only when the stop is neither forced nor part of a group
    // stop.
    if (!forced && !in_group) PostManualStop(message->jsCallId, delayed);
    return;
  }
  // An id that is neither a group, running nor parked still gets a report echoing the request's
  // values.
  if (reports != nullptr) reports->push_back(StopReport(entry.taskId, entry.context));
}

void DiagnosticFramework::ForceStopDiagnostic() {
  // The fixed text serves as the call id, so the stop is not posted as a reply to any page call.
  const WebMsgHeaderPtr stop = NewInternalStop("ForceStopDiagnostic");
  if (stop == nullptr) return;
  stop->BodyAs<StopDiagInfo>()->forced = true;
  OnStopDiagnostic(stop);
}

}  // namespace diagnostic

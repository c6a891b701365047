#include "task_table.h"

#include <utility>

#include "diagnostic_log.h"
#include "diagnostic_task_types.h"
#include "idiagnostic_provider.h"

namespace diagnostic {
namespace {

constexpr char kMsgTypeStop[] = "stop";

// Keys of the reports every stop writes, kept as the literals they are: a stop costs a few map
// insertions, and a copied key would be the larger part of each.
const Json::StaticString kTaskIdKey("taskId");
const Json::StaticString kContextKey("context");
const Json::StaticString kMsgTypeKey("msg_type");
const Json::StaticString kStopTypeKey("stopType");

Json::Value StopReport(uint64_t task_id, const Json::Value& context) {
  Json::Value report(Json::objectValue);
  report[kTaskIdKey] = Json::Value(static_cast<Json::UInt64>(task_id));
  report[kContextKey] = context;
  return report;
}

// A stop made by the table itself, as a page's StopDiagnostic would arrive.
WebMsgHeaderPtr NewInternalStop(const std::string& js_call_id, StopDiagInfo** body) {
  auto info = std::make_shared<StopDiagInfo>();
  info->msgBase.jsCallId = js_call_id;
  *body = info.get();
  auto stop = std::make_shared<WebMsgHeader>();
  stop->jsCallId = js_call_id;
  stop->body = std::move(info);
  return stop;
}

// The host task library takes delays as integer milliseconds.
uint32_t DelayMs(std::chrono::milliseconds delay) { return static_cast<uint32_t>(delay.count()); }

}  // namespace

TaskTable::TaskTable(FindProvider find_provider, Post post)
    : findProvider_(std::move(find_provider)), post_(std::move(post)) {}

TaskTable::~TaskTable() {
  if (retryTimer_ != nullptr) retryTimer_->Cancel(nullptr);
}

void TaskTable::Start(StartDiagInfo& info) {
  const std::shared_ptr<TaskRateLimitInfo> rate_limit = AddRateLimit(info);
  // The tree is shared with delayed retries, which may outlive the message.
  const auto task = std::make_shared<StartTaskHeader>(std::move(info.task));
  // Providers read the task's own parameters from what it was read from.
  task->lastJson = info.lastJson;
  std::vector<ReportStartErrorInfo> errors;
  StartTree(info.msgBase.jsCallId, 0, task, std::chrono::milliseconds(info.timeout), &errors,
            rate_limit);
  PostStartErrors(info.msgBase.jsCallId, errors);
}

void TaskTable::PostStartErrors(const std::string& js_call_id,
                                std::vector<ReportStartErrorInfo>& errors) {
  for (ReportStartErrorInfo& error : errors) post_(js_call_id, error.code, error.report);
}

void TaskTable::StartTree(const std::string& js_call_id, uint64_t parent_task_id,
                          const std::shared_ptr<StartTaskHeader>& task,
                          std::chrono::milliseconds timeout,
                          std::vector<ReportStartErrorInfo>* errors,
                          const std::shared_ptr<TaskRateLimitInfo>& rate_limit) {
  // Providers read the time-out from the task itself.
  task->timeout = DelayMs(timeout);
  const auto add_error = [&](ResultCode code) {
    ReportStartErrorInfo error{code, Json::Value(Json::objectValue)};
    task->FormatReportJson(error.report);
    errors->push_back(std::move(error));
  };
  if (task->typeCode == kTaskTypeUnknown) {
    DIAG_LOG(kLogError) << " invalid test type? Why";
    return add_error(RESULT_DIAGNOSTIC_INVALID_PARAM);
  }
  if (IsTaskIdKnown(task->taskId)) {
    DIAG_LOG(kLogError) << " task id exist";
    return add_error(RESULT_DIAGNOSTIC_INVALID_PARAM);
  }
  if (task->typeCode == kTaskTypeGroup) {
    // A group is not registered before its first child runs, yet a child with its id (or an
    // ancestor's) would make a task its own descendant, and stopping it would never end.
    openGroups_.insert(task->taskId);
    for (const auto& sub : task->tasks) {
      StartTree(js_call_id, task->taskId, sub, timeout, errors, rate_limit);
    }
    openGroups_.erase(task->taskId);
    return;
  }
  const int32_t provider_type = ProviderTypeOfTask(task->typeCode);
  IDiagnosticProvider* provider = findProvider_(provider_type);
  if (provider == nullptr) return add_error(RESULT_DIAGNOSTIC_NO_PROVIDER_AVAILABLE);

  // The provider interface speaks integers; its answer is a result code.
  const auto code = static_cast<ResultCode>(provider->StartDiagnostic(js_call_id, task));
  if (code == RESULT_DIAGNOSTIC_SUCCESS) {
    AddRunningTask(js_call_id, parent_task_id, *task, timeout, provider, rate_limit);
    provider->PostStartSuccess(js_call_id, task);
  } else if (code == RESULT_DIAGNOSTIC_RUN_LATER) {
    ParkDelayedTask(provider_type, {js_call_id, parent_task_id, task, timeout, rate_limit});
  } else {
    add_error(code);
  }
}

bool TaskTable::IsTaskIdKnown(uint64_t task_id) const {
  return runningTasks_.count(task_id) != 0 || groupChildren_.count(task_id) != 0 ||
         delayedTaskIds_.count(task_id) != 0 || openGroups_.count(task_id) != 0;
}

void TaskTable::AddRunningTask(const std::string& js_call_id, uint64_t parent_task_id,
                               const StartTaskHeader& task, std::chrono::milliseconds timeout,
                               IDiagnosticProvider* provider,
                               const std::shared_ptr<TaskRateLimitInfo>& rate_limit) {
  if (task.taskId == 0 || task.typeCode == kTaskTypeGroup || timeout.count() == 0) return;
  auto record = std::make_shared<TaskDetailInfo>(weak_from_this(), provider, task, parent_task_id,
                                                 js_call_id, rate_limit);
  ArmTimeout(record, timeout);
  runningTasks_[task.taskId] = std::move(record);
}

std::list<uint64_t>::iterator TaskTable::AddGroupChild(const TaskDetailInfo& task) {
  std::list<uint64_t>& children = groupChildren_[task.parentTaskId];
  return children.insert(children.end(), task.taskId);
}

void TaskTable::RemoveGroupChild(const TaskDetailInfo& task) {
  const auto it = groupChildren_.find(task.parentTaskId);
  if (it == groupChildren_.end()) return;
  it->second.erase(task.groupPosition);
  if (it->second.empty()) groupChildren_.erase(it);
}

void TaskTable::ArmTimeout(const std::shared_ptr<TaskDetailInfo>& record,
                           std::chrono::milliseconds timeout) {
  if (GetKMTManager() == nullptr) return;
  std::weak_ptr<TaskTable> weak_self = weak_from_this();
  std::weak_ptr<TaskDetailInfo> weak_record = record;
  record->timeoutTask =
      CreateKorvoTask(korvotask::TaskAttr("InitTimeoutTask", {korvotask::kDiagnosticKey},
                                          DelayMs(timeout), 0, 0, KORVO_TASK_HERE),
                      [weak_self, weak_record] {
                        const auto self = weak_self.lock();
                        const auto task = weak_record.lock();
                        if (self != nullptr && task != nullptr) self->OnTaskTimeout(task);
                      });
  PostTaskToMainThread(record->timeoutTask);
}

void TaskTable::OnTaskTimeout(const std::shared_ptr<TaskDetailInfo>& record) {
  DIAG_LOG(kLogWarning) << " task " << record->taskId << " timeout";
  Json::Value report = StopReport(record->taskId, record->context);
  report["taskType"] = TaskTypeName(record->typeCode);
  report["msg_type"] = "error";
  post_(record->jsCallId, RESULT_DIAGNOSTIC_TASK_TIMEOUT, report);

  StopDiagInfo* info = nullptr;
  const WebMsgHeaderPtr stop = NewInternalStop(record->jsCallId, &info);
  auto entry = std::make_shared<StopTask>();
  entry->taskId = record->taskId;
  entry->context = record->context;
  info->tasks.push_back(std::move(entry));
  info->fromTimeout = true;
  Stop(stop, *info);
}

std::shared_ptr<TaskRateLimitInfo> TaskTable::AddRateLimit(const StartDiagInfo& info) {
  const uint64_t top_id = info.task.taskId;
  if (info.maxSizePerCycle == 0 || info.reportCycleInterval == 0 ||
      rateLimits_.count(top_id) != 0) {
    return nullptr;
  }
  auto adapter = std::make_shared<ReportAdapter>(
      weak_from_this(), info.reportCycleInterval, static_cast<int32_t>(info.maxSizePerCycle),
      [](TaskTable& self, QueuedReport& report) {
        return self.post_(report.jsCallId, report.code, report.message);
      },
      [top_id](TaskTable& self) { return self.IsRateLimitOutdated(top_id); });
  if (!adapter->Start(korvotask::kMainThreadRunner)) return nullptr;
  auto rate_limit = std::make_shared<TaskRateLimitInfo>();
  rate_limit->adapter = std::move(adapter);
  rateLimits_[top_id] = rate_limit;
  DIAG_LOG(kLogInfo) << " add timer adapter for task " << top_id
                     << ", reportCycleInterval:" << info.reportCycleInterval
                     << ", maxSizePerCycle:" << info.maxSizePerCycle;
  return rate_limit;
}

bool TaskTable::IsRateLimitOutdated(uint64_t task_id) {
  const auto it = rateLimits_.find(task_id);
  if (it == rateLimits_.end()) return true;
  const TaskRateLimitInfo& info = *it->second;
  if (!info.taskIds.empty() || !info.adapter->Empty()) return false;
  rateLimits_.erase(it);
  DIAG_LOG(kLogInfo) << " adapter for task id " << task_id << " outdated";
  return true;
}

std::shared_ptr<TaskDetailInfo> TaskTable::FindRunningTask(uint64_t task_id) const {
  const auto it = runningTasks_.find(task_id);
  return it != runningTasks_.end() ? it->second : nullptr;
}

bool TaskTable::TakeReport(const std::string& js_call_id, Json::Value& message, ResultCode code) {
  ReportStopHookInfo hook;
  if (!hook.DeformatJson(message) || hook.taskId == 0) return false;
  const std::shared_ptr<TaskDetailInfo> task = FindRunningTask(hook.taskId);
  if (task == nullptr) return false;
  task->reported = true;
  message["taskType"] = TaskTypeName(task->typeCode);
  const bool queued = task->rateLimit != nullptr;
  if (queued) task->rateLimit->adapter->Push({js_call_id, code, message});
  if (hook.msg_type == kMsgTypeStop) {
    RemoveRunningTask(hook.taskId);
    DIAG_LOG(kLogInfo) << " task " << hook.taskId << " finish";
  }
  return queued;
}

void TaskTable::RemoveRunningTask(uint64_t task_id) {
  const auto it = runningTasks_.find(task_id);
  if (it == runningTasks_.end()) return;
  const int32_t provider_type = it->second->provider->providerType();
  runningTasks_.erase(it);
  ScheduleDelayedRetry(provider_type);
}

void TaskTable::ParkDelayedTask(int32_t provider_type, DelayedTask delayed) {
  delayedTaskIds_.insert(delayed.task->taskId);
  if (delayed.rateLimit != nullptr) delayed.rateLimit->AddTask(delayed.task->taskId);
  delayedTasks_[provider_type].push_back(std::move(delayed));
  ArmRetryTimer();
}

void TaskTable::ArmRetryTimer() {
  if (retryTimer_ != nullptr && !retryTimer_->IsFinishedOrCancelled()) return;
  std::weak_ptr<TaskTable> weak_self = weak_from_this();
  const uint32_t interval = DelayMs(kRetryInterval);
  retryTimer_ =
      CreateKorvoTask(korvotask::TaskAttr("NewDelayRunningTaskTimer", {korvotask::kDiagnosticKey},
                                          interval, -1, interval, KORVO_TASK_HERE),
                      [weak_self] {
                        const auto self = weak_self.lock();
                        if (self == nullptr) {
                          CancelMyself(false);
                          return;
                        }
                        for (const auto& [provider_type, list] : self->delayedTasks_) {
                          self->ScheduleDelayedRetry(provider_type);
                        }
                      });
  PostTaskToMainThread(retryTimer_);
}

void TaskTable::ScheduleDelayedRetry(int32_t provider_type) {
  const auto it = delayedTasks_.find(provider_type);
  if (it == delayedTasks_.end() || it->second.empty()) return;
  std::weak_ptr<TaskTable> weak_self = weak_from_this();
  PostTaskToMainThread(
      CreateKorvoTask(korvotask::TaskAttr("running delay task", {korvotask::kDiagnosticKey}, 0, 0,
                                          0, KORVO_TASK_HERE),
                      [weak_self, provider_type] {
                        if (const auto self = weak_self.lock())
                          self->RunDelayedTasks(provider_type);
                      }));
}

void TaskTable::RunDelayedTasks(int32_t provider_type) {
  const auto it = delayedTasks_.find(provider_type);
  if (it == delayedTasks_.end()) return;
  std::list<DelayedTask> taken = std::move(it->second);
  it->second.clear();
  for (DelayedTask& delayed : taken) {
    delayedTaskIds_.erase(delayed.task->taskId);
    if (delayed.rateLimit != nullptr) delayed.rateLimit->EraseTask(delayed.task->taskId);
    std::vector<ReportStartErrorInfo> errors;
    StartTree(delayed.jsCallId, delayed.parentTaskId, delayed.task, delayed.timeout, &errors,
              delayed.rateLimit);
    PostStartErrors(delayed.jsCallId, errors);
  }
}

void TaskTable::DropDelayedTasks(int32_t provider_type) {
  const auto it = delayedTasks_.find(provider_type);
  if (it == delayedTasks_.end()) return;
  for (const DelayedTask& delayed : it->second) {
    delayedTaskIds_.erase(delayed.task->taskId);
    if (delayed.rateLimit != nullptr) delayed.rateLimit->EraseTask(delayed.task->taskId);
  }
  delayedTasks_.erase(it);
}

void TaskTable::DropProvider(int32_t provider_type) {
  for (auto it = runningTasks_.begin(); it != runningTasks_.end();) {
    if (it->second->provider->providerType() == provider_type) {
      it = runningTasks_.erase(it);
    } else {
      ++it;
    }
  }
  DropDelayedTasks(provider_type);
}

bool TaskTable::TakeDelayedTask(uint64_t task_id, DelayedTask* taken) {
  if (delayedTaskIds_.count(task_id) == 0) return false;
  for (auto& [provider_type, list] : delayedTasks_) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->task->taskId != task_id) continue;
      *taken = std::move(*it);
      list.erase(it);
      delayedTaskIds_.erase(task_id);
      if (taken->rateLimit != nullptr) taken->rateLimit->EraseTask(task_id);
      return true;
    }
  }
  return false;
}

void TaskTable::PostManualStop(const std::string& js_call_id, const DelayedTask& delayed) {
  Json::Value report = StopReport(delayed.task->taskId, delayed.task->context);
  report["msg_type"] = kMsgTypeStop;
  report["stopType"] = "manual";
  report["taskType"] = delayed.task->taskType;
  post_(js_call_id, RESULT_DIAGNOSTIC_SUCCESS, report);
}

void TaskTable::Stop(const WebMsgHeaderPtr& message, StopDiagInfo& info) {
  const std::string& js_call_id = info.msgBase.jsCallId;
  std::vector<Json::Value> reports;
  const bool stop_all = info.tasks.empty();
  if (stop_all) {
    StopAllTasks(message, info.forced || !info.report);
  } else {
    for (const auto& entry : info.tasks) {
      StopListedTask(message, *entry, info.forced, false, &reports);
    }
  }
  if (info.forced || js_call_id.empty()) return;
  const char* stop_type = info.fromTimeout ? "auto" : "manual";
  if (reports.empty() && stop_all) {
    Json::Value own(Json::objectValue);
    info.FormatReportJson(own);
    reports.push_back(std::move(own));
  }
  for (Json::Value& report : reports) {
    report[kMsgTypeKey] = kMsgTypeStop;
    report[kStopTypeKey] = stop_type;
    post_(js_call_id, RESULT_DIAGNOSTIC_SUCCESS, report);
  }
}

void TaskTable::StopAllTasks(const WebMsgHeaderPtr& message, bool silent) {
  const auto running = runningTasks_;
  for (const auto& [task_id, task] : running) {
    StopTask entry;
    entry.taskId = task_id;
    entry.context = task->context;
    task->provider->StopDiagnostic(message, entry);
  }
  runningTasks_.clear();
  const auto delayed = delayedTasks_;
  for (const auto& [provider_type, list] : delayed) {
    DropDelayedTasks(provider_type);
    if (silent) continue;
    for (const DelayedTask& task : list) PostManualStop(message->jsCallId, task);
  }
}

void TaskTable::StopListedTask(const WebMsgHeaderPtr& message, const StopTask& entry, bool forced,
                               bool in_group, std::vector<Json::Value>* reports) {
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
    if (!forced && !in_group) PostManualStop(message->jsCallId, delayed);
    return;
  }
  if (reports != nullptr) reports->push_back(StopReport(entry.taskId, entry.context));
}

void TaskTable::ForceStopAll() {
  StopDiagInfo* info = nullptr;
  const WebMsgHeaderPtr stop = NewInternalStop("ForceStopDiagnostic", &info);
  info->forced = true;
  Stop(stop, *info);
}

}  // namespace diagnostic

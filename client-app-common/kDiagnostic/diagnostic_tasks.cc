#include "diagnostic_tasks.h"

#include <utility>

#include "diagnostic_log.h"
#include "task_table.h"

namespace diagnostic {

void TaskRateLimitInfo::AddTask(uint64_t task_id) {
  taskIds.insert(task_id);
  DIAG_LOG(kLogInfo) << " add task " << task_id;
}

void TaskRateLimitInfo::EraseTask(uint64_t task_id) {
  const auto it = taskIds.find(task_id);
  if (it == taskIds.end()) return;
  taskIds.erase(it);
  DIAG_LOG(kLogInfo) << " remove task " << task_id;
}

TaskDetailInfo::TaskDetailInfo(std::weak_ptr<TaskTable> table_in, IDiagnosticProvider* provider_in,
                               const StartTaskHeader& task, uint64_t parent_task_id,
                               std::string js_call_id,
                               std::shared_ptr<TaskRateLimitInfo> rate_limit)
    : typeCode(task.typeCode),
      taskId(task.taskId),
      parentTaskId(parent_task_id),
      jsCallId(std::move(js_call_id)),
      context(task.context),
      table(std::move(table_in)),
      provider(provider_in),
      rateLimit(std::move(rate_limit)) {
  if (rateLimit != nullptr) rateLimit->AddTask(taskId);
  if (taskId != 0 && parentTaskId != 0) {
    if (const auto owner = table.lock()) groupPosition = owner->AddGroupChild(*this);
  }
}

TaskDetailInfo::~TaskDetailInfo() {
  if (timeoutTask != nullptr && !timeoutTask->IsFinishedOrCancelled()) {
    timeoutTask->Cancel(nullptr);
  }
  if (rateLimit != nullptr) rateLimit->EraseTask(taskId);
  if (taskId != 0 && parentTaskId != 0) {
    if (const auto owner = table.lock()) owner->RemoveGroupChild(*this);
  }
}

void ReportStopHookInfo::BindFields(JsonBinder<ReportStopHookInfo>& b) {
  b.Field(&ReportStopHookInfo::msg_type, "msg_type");
  b.Field(&ReportStopHookInfo::taskId, "taskId");
}

}  // namespace diagnostic

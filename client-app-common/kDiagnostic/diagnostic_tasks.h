// The records of the task table: a running task, the report throttle of a StartDiagnostic
// command, a task waiting for its provider, a start error, and the part of a report that
// routes it.
//
// Thread-safety: main thread only (the adapter inside TaskRateLimitInfo locks its own queue).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASKS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASKS_H_

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>

#include "diagnostic_result_codes.h"
#include "fnv1a_hash.h"
#include "korvotask/kmt_timer_drive_adapter.h"
#include "korvotask/korvo_task.h"
#include "messages/diag_msg.h"

namespace diagnostic {

class TaskTable;
class IDiagnosticProvider;

// A report waiting in a command's throttle.
struct QueuedReport {
  std::string jsCallId;
  ResultCode code = RESULT_DIAGNOSTIC_SUCCESS;
  Json::Value message;
};

using ReportAdapter = korvotask::KMTTimerDriveAdapter<QueuedReport, TaskTable>;

// The throttle of one StartDiagnostic command, shared by its leaf tasks. It lives while one
// of its tasks runs or its queue holds reports.
struct TaskRateLimitInfo {
  void AddTask(uint64_t task_id);
  // Removes one occurrence; nothing when absent.
  void EraseTask(uint64_t task_id);

  std::unordered_multiset<uint64_t, Fnv1aHash> taskIds;
  std::shared_ptr<ReportAdapter> adapter;
};

// One running task, an entry of the task table.
class TaskDetailInfo {
 public:
  TaskDetailInfo(std::weak_ptr<TaskTable> table, IDiagnosticProvider* provider,
                 const StartTaskHeader& task, uint64_t parent_task_id, std::string js_call_id,
                 std::shared_ptr<TaskRateLimitInfo> rate_limit);
  // Cancels the time-out and leaves the command's throttle and the parent's child list.
  ~TaskDetailInfo();
  TaskDetailInfo(const TaskDetailInfo&) = delete;
  TaskDetailInfo& operator=(const TaskDetailInfo&) = delete;

  bool reported = false;  // the provider has reported at least once
  const int32_t typeCode;
  const uint64_t taskId;
  const uint64_t parentTaskId;  // 0 for a top task
  const std::string jsCallId;   // of the StartDiagnostic command
  const Json::Value context;
  const std::weak_ptr<TaskTable> table;
  IDiagnosticProvider* const provider;                 // not owned
  const std::shared_ptr<TaskRateLimitInfo> rateLimit;  // may be null
  std::shared_ptr<korvotask::ITask> timeoutTask;       // may be null
  std::list<uint64_t>::iterator groupPosition;         // in the parent's child list
};

// A task its provider could not take yet, with what is needed to start it again.
struct DelayedTask {
  std::string jsCallId;
  uint64_t parentTaskId = 0;
  std::shared_ptr<StartTaskHeader> task;
  std::chrono::milliseconds timeout{0};
  // Holds the command's throttle alive while the task waits.
  std::shared_ptr<TaskRateLimitInfo> rateLimit;
};

struct ReportStartErrorInfo {
  ResultCode code = RESULT_DIAGNOSTIC_SUCCESS;
  Json::Value report;  // {"taskId", "context", "taskType"}
};

// The members of a report that route it to its task.
class ReportStopHookInfo : public IJsonAutoConverterImpl<ReportStopHookInfo> {
 public:
  static void BindFields(JsonBinder<ReportStopHookInfo>& b);

  std::string msg_type;
  uint64_t taskId = 0;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASKS_H_

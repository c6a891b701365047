// TaskTable: the diagnostic tasks the page started, from StartDiagnostic to their end. It walks
// a command's task tree, starts each leaf on the provider of its type, and keeps what follows:
// - running tasks, each with its time-out (the command's "timeout"; a task that outlives it is
//   reported with 106040 and stopped as "auto");
// - groups, whose ids stand for their running children until the last one ends;
// - delayed tasks, whose provider answered 106039: retried every kRetryInterval, and at once
//   when a task of the same provider ends;
// - report throttles ("reportCycleInterval", "maxSizePerCycle"): reports of a command's tasks
//   queue and leave at most that many per cycle; a throttle retires once its tasks ended and
//   its queue drained.
// Start errors, time-outs and stop reports go out through the poster it is given.
//
// Ownership: held by a shared pointer (the framework's); its timers and throttles hold it
// weakly, so work pending when it dies does nothing, and its destructor cancels the retry timer.
// Providers are found through the lookup it is given and are not owned.
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_TASK_TABLE_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_TASK_TABLE_H_

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diagnostic_result_codes.h"
#include "diagnostic_tasks.h"
#include "fnv1a_hash.h"
#include "messages/diag_msg.h"

namespace diagnostic {

class IDiagnosticProvider;

class TaskTable : public std::enable_shared_from_this<TaskTable> {
 public:
  // The provider serving `provider_type`, or null.
  using FindProvider = std::function<IDiagnosticProvider*(int32_t provider_type)>;
  // Posts a message to the page; false when it could not.
  using Post =
      std::function<bool(const std::string& js_call_id, ResultCode code, Json::Value& message)>;

  static constexpr std::chrono::seconds kRetryInterval{5};

  TaskTable(FindProvider find_provider, Post post);
  ~TaskTable();
  TaskTable(const TaskTable&) = delete;
  TaskTable& operator=(const TaskTable&) = delete;

  // Starts the command's task tree; the leaves that fail are posted with their code. The tree
  // is moved out of `info`.
  void Start(StartDiagInfo& info);
  // Stops what `info` lists (every task when it lists none) and posts the stop reports.
  // `message` is handed to the providers; its body is `info`.
  void Stop(const WebMsgHeaderPtr& message, StopDiagInfo& info);
  // Stops every task and drops the delayed ones without a report.
  void ForceStopAll();
  // Takes a provider's report of a running task: names its type, queues it when the task's
  // command is throttled, and ends the task on "stop". True when the report was queued (the
  // caller posts it otherwise).
  bool TakeReport(const std::string& js_call_id, Json::Value& message, ResultCode code);
  // Forgets the running and delayed tasks of `provider_type`, without reports.
  void DropProvider(int32_t provider_type);

  // The running task with that id, or null.
  std::shared_ptr<TaskDetailInfo> FindRunningTask(uint64_t task_id) const;
  size_t RunningTaskCount() const { return runningTasks_.size(); }
  size_t DelayedTaskCount() const { return delayedTaskIds_.size(); }
  size_t RateLimitCount() const { return rateLimits_.size(); }

  // Called by TaskDetailInfo as it joins and leaves its group.
  std::list<uint64_t>::iterator AddGroupChild(const TaskDetailInfo& task);
  void RemoveGroupChild(const TaskDetailInfo& task);

 private:
  void StartTree(const std::string& js_call_id, uint64_t parent_task_id,
                 const std::shared_ptr<StartTaskHeader>& task, std::chrono::milliseconds timeout,
                 std::vector<ReportStartErrorInfo>* errors,
                 const std::shared_ptr<TaskRateLimitInfo>& rate_limit);
  void AddRunningTask(const std::string& js_call_id, uint64_t parent_task_id,
                      const StartTaskHeader& task, std::chrono::milliseconds timeout,
                      IDiagnosticProvider* provider,
                      const std::shared_ptr<TaskRateLimitInfo>& rate_limit);
  std::shared_ptr<TaskRateLimitInfo> AddRateLimit(const StartDiagInfo& info);
  // True once the throttle of the command whose top task is `task_id` has nothing left to do;
  // it is then retired.
  bool IsRateLimitOutdated(uint64_t task_id);
  void ArmTimeout(const std::shared_ptr<TaskDetailInfo>& record, std::chrono::milliseconds timeout);
  void OnTaskTimeout(const std::shared_ptr<TaskDetailInfo>& record);
  bool IsTaskIdKnown(uint64_t task_id) const;
  void ParkDelayedTask(int32_t provider_type, DelayedTask delayed);
  void ArmRetryTimer();
  // Posts a retry of the delayed tasks of `provider_type` when it has any.
  void ScheduleDelayedRetry(int32_t provider_type);
  void RunDelayedTasks(int32_t provider_type);
  void RemoveRunningTask(uint64_t task_id);
  // Stops one entry of a stop; collects the report of a group or an unknown id.
  void StopListedTask(const WebMsgHeaderPtr& message, const StopTask& entry, bool forced,
                      bool in_group, std::vector<Json::Value>* reports);
  void StopAllTasks(const WebMsgHeaderPtr& message, bool silent);
  void DropDelayedTasks(int32_t provider_type);
  // Drops a delayed task; false when `task_id` is not waiting.
  bool TakeDelayedTask(uint64_t task_id, DelayedTask* taken);
  void PostStartErrors(const std::string& js_call_id, std::vector<ReportStartErrorInfo>& errors);
  void PostManualStop(const std::string& js_call_id, const DelayedTask& delayed);

  const FindProvider findProvider_;
  const Post post_;

  std::unordered_map<uint64_t, std::shared_ptr<TaskDetailInfo>, Fnv1aHash> runningTasks_;
  std::unordered_map<int32_t, std::list<DelayedTask>, Fnv1aHash> delayedTasks_;
  // Ids of every delayed task, so that a start checks for duplicates in constant time.
  std::unordered_set<uint64_t, Fnv1aHash> delayedTaskIds_;
  std::unordered_map<uint64_t, std::shared_ptr<TaskRateLimitInfo>, Fnv1aHash> rateLimits_;
  std::unordered_map<uint64_t, std::list<uint64_t>, Fnv1aHash> groupChildren_;
  // Ids of the groups whose sub-tasks are being started right now.
  std::unordered_set<uint64_t, Fnv1aHash> openGroups_;
  std::shared_ptr<korvotask::ITask> retryTimer_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_TASK_TABLE_H_

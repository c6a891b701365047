// TestInfo and NetworkTaskInfo: the network provider's records of one running test (one run of
// the network-diagnostic library or of the host web service) and of one page task attached to
// a test. Several tasks asking for the same target and type share one test; the test keeps the
// history of its messages so that a task joining late sees all of them.
//
// Ownership: the provider owns tests (by url) and tasks (by id) through shared pointers; a task
// holds its test weakly, a test names its tasks by id. Both hold the provider as a plain
// pointer: the provider outlives them. Ending a test ends its run (sniffer stopped and
// released, or the web-service run stopped); destroying a task takes it out of its test, and the
// test is forgotten when its last task is gone.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TEST_INFO_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TEST_INFO_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "netdiag/net_diagnostic.h"

namespace diagnostic {

class CNetworkProvider;

class TestInfo {
 public:
  // Owns `sniffer` when it is not null. A test has a sniffer or a test id.
  TestInfo(CNetworkProvider* provider, INetSniffer* sniffer, std::string test_id, int32_t task_type,
           std::string url, uint64_t first_task_id);
  // Ends the run.
  ~TestInfo();
  TestInfo(const TestInfo&) = delete;
  TestInfo& operator=(const TestInfo&) = delete;

  // Appends `message` to the history and reports it to every attached task. The caller holds
  // the test: a "stop" message may make the provider forget it.
  void AddResult(const Json::Value& message);
  // Reports the final "stop" and makes the provider forget the test (web-service tests).
  void Finish();
  void AddTaskId(uint64_t task_id) { taskIds_.insert(task_id); }
  // Forgets the task; the provider forgets the test once no task is left.
  void RemoveTaskId(uint64_t task_id);

  int32_t taskType() const { return taskType_; }
  const std::string& url() const { return url_; }
  const std::vector<Json::Value>& results() const { return results_; }

 private:
  CNetworkProvider* const provider_;
  INetSniffer* const sniffer_;  // owned; null for web-service tests
  const std::string testId_;    // empty for sniffer tests
  const int32_t taskType_;
  const std::string url_;             // normalised target; the provider's key for the test
  std::set<uint64_t> taskIds_;        // attached tasks, reported to in ascending order
  std::vector<Json::Value> results_;  // every message so far, in order
};

class NetworkTaskInfo {
 public:
  NetworkTaskInfo(uint64_t task_id, int32_t task_type, std::string js_call_id, Json::Value context);
  // Leaves the test.
  ~NetworkTaskInfo();
  NetworkTaskInfo(const NetworkTaskInfo&) = delete;
  NetworkTaskInfo& operator=(const NetworkTaskInfo&) = delete;

  // Joins `test` (receiving its history as pending results) and sets the provider.
  void AttachTo(CNetworkProvider* provider, const std::shared_ptr<TestInfo>& test);
  // Completes `message` for this task and sends it under the task's page call; a "stop"
  // message ends the task. The caller holds the task.
  void Report(Json::Value message);
  // Reports the results its test produced before the task joined, then forgets them.
  void FlushPendingResults();

  uint64_t taskId() const { return taskId_; }
  int32_t taskType() const { return taskType_; }

 private:
  const uint64_t taskId_;
  const int32_t taskType_;
  CNetworkProvider* provider_ = nullptr;  // set when attached
  const std::string jsCallId_;            // every report goes under this page call
  const Json::Value context_;             // echoed in every report
  std::weak_ptr<TestInfo> test_;
  std::vector<Json::Value> pendingResults_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TEST_INFO_H_

#include "providers/network_test_info.h"

#include <utility>

#include "diagnostic_log.h"
#include "diagnostic_task_types.h"
#include "providers/diagnostic_network_provider.h"

namespace diagnostic {

TestInfo::TestInfo(CNetworkProvider* provider, INetSniffer* sniffer, std::string test_id,
                   int32_t task_type, std::string url, uint64_t first_task_id)
    : provider_(provider),
      sniffer_(sniffer),
      testId_(std::move(test_id)),
      taskType_(task_type),
      url_(std::move(url)),
      taskIds_{first_task_id} {}

TestInfo::~TestInfo() {
  if (sniffer_ == nullptr && testId_.empty()) {
    DIAG_LOG(kLogError) << " no request info";
    return;
  }
  if (sniffer_ != nullptr) {
    sniffer_->Stop();
    sniffer_->Release();
  }
  if (!testId_.empty() && provider_ != nullptr) provider_->StopWebServiceTest(testId_);
}

void TestInfo::AddResult(const Json::Value& message) {
  results_.push_back(message);
  if (provider_ == nullptr) return;
  // Tasks leave while they are reported to (a "stop" ends each of them).
  const std::set<uint64_t> task_ids = taskIds_;
  for (uint64_t task_id : task_ids) {
    if (std::shared_ptr<NetworkTaskInfo> task = provider_->FindTask(task_id)) task->Report(message);
  }
}

void TestInfo::Finish() {
  Json::Value stop(Json::objectValue);
  stop["msg_type"] = "stop";
  stop["stopType"] = "auto";
  AddResult(stop);
  if (provider_ != nullptr) provider_->OnTestOutdated(taskType_, url_);
}

void TestInfo::RemoveTaskId(uint64_t task_id) {
  if (taskIds_.erase(task_id) == 0 || !taskIds_.empty()) return;
  if (provider_ != nullptr) provider_->OnTestOutdated(taskType_, url_);
}

NetworkTaskInfo::NetworkTaskInfo(uint64_t task_id, int32_t task_type, std::string js_call_id,
                                 Json::Value context)
    : taskId_(task_id),
      taskType_(task_type),
      jsCallId_(std::move(js_call_id)),
      context_(std::move(context)) {}

NetworkTaskInfo::~NetworkTaskInfo() {
  if (std::shared_ptr<TestInfo> test = test_.lock()) test->RemoveTaskId(taskId_);
}

void NetworkTaskInfo::AttachTo(CNetworkProvider* provider, const std::shared_ptr<TestInfo>& test) {
  provider_ = provider;
  test->AddTaskId(taskId_);
  pendingResults_ = test->results();
  test_ = test;
}

void NetworkTaskInfo::Report(Json::Value message) {
  message["context"] = context_;
  message["taskId"] = Json::UInt64(taskId_);
  message["taskType"] = TaskTypeName(taskType_);
  if (provider_ == nullptr) return;
  provider_->NotifyPage(jsCallId_, message);
  const Json::Value& type = message["msg_type"];
  if (type.isString() && type.asString() == "stop") provider_->RemoveTask(taskId_);
}

void NetworkTaskInfo::FlushPendingResults() {
  std::vector<Json::Value> pending;
  pending.swap(pendingResults_);
  for (Json::Value& message : pending) Report(std::move(message));
}

}  // namespace diagnostic

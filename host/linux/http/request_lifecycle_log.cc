/*
 * Keeps the last completed requests in a bounded deque and builds three JSON answers from them on
 * demand. Query does not answer at once: it posts a task to the main thread. That task looks up
 * the requester's sink only when it runs and passes the answer along with the id Query returned.
 * The task reaches this object through a weak pointer to the shared Owner, which the destructor
 * empties, so tasks still queued after destruction do nothing.
 */
#include "http/request_lifecycle_log.h"

#include <json/json.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "credential_mask.h"
#include "json_text.h"
#include "korvotask/korvo_task.h"

namespace host::linux_host {
namespace {

// A certificate check is a TLS handshake alone ("TLS", HttpEngine's name for it): it has no
// HTTP status, so only its error says whether it failed.
bool Failed(const RequestLifecycleLog::RequestRecord& record) {
  // An error counts as a failure whatever the status. Without one, a handshake never fails, and a
  // request fails when no answer came or the status is 400 or above: 404 fails, 302 does not.
  if (!record.error.empty()) return true;
  return record.method != "TLS" && (record.status == 0 || record.status >= 400);
}

}  // namespace

RequestLifecycleLog::RequestLifecycleLog() : owner_(std::make_shared<Owner>(Owner{this})) {}

RequestLifecycleLog::~RequestLifecycleLog() { owner_->log = nullptr; }

void RequestLifecycleLog::Record(RequestRecord record) {
  // The page shows these; a url may carry a user name and password.
  record.url = MaskCredentials(record.url);
  record.error = MaskCredentials(record.error);
  records_.push_back(std::move(record));
  while (records_.size() > kKeptRequests) records_.pop_front();
}

bool RequestLifecycleLog::RegisterSink(const std::string& requester,
                                       kNet::IRequestLifecycleSink* sink) {
  if (sink == nullptr) return false;
  // A second registration for the same requester replaces the first sink.
  sinks_[requester] = sink;
  return true;
}

void RequestLifecycleLog::UnregisterSink(const std::string& requester) { sinks_.erase(requester); }

bool RequestLifecycleLog::Query(const kNet::LifecycleQuery& query, uint64_t* request_id) {
  // The id is used up even when the task cannot be queued and false is returned.
  const uint64_t id = nextRequestId_++;
  if (request_id != nullptr) *request_id = id;
  const std::weak_ptr<Owner> weak_owner = owner_;
  auto task =
      CreateKorvoTask(korvotask::TaskAttr("request lifecycle answer", {}), [weak_owner, query, id] {
        const std::shared_ptr<Owner> owner = weak_owner.lock();
        if (owner == nullptr || owner->log == nullptr) return;
        RequestLifecycleLog& self = *owner->log;
        const auto sink = self.sinks_.find(query.requester);
        // A requester with no sink by the time the task runs gets nothing.
        if (sink == self.sinks_.end()) return;
        sink->second->OnLifecycleData(self.Answer(query.typeMask), id);
      });
  return task != nullptr && PostTaskToMainThread(std::move(task));
}

kNet::LifecycleAnswer RequestLifecycleLog::Answer(uint64_t type_mask) const {
  kNet::LifecycleAnswer answer;
  if ((type_mask & kNet::kLifecycleRecent) != 0) answer.recent = Recent();
  if ((type_mask & kNet::kLifecycleNetworkPerformance) != 0) {
    answer.networkPerformance = NetworkPerformance();
  }
  if ((type_mask & kNet::kLifecycleErrorAnalysis) != 0) answer.errorAnalysis = ErrorAnalysis();
  return answer;
}

std::string RequestLifecycleLog::Recent() const {
  Json::Value recent(Json::arrayValue);
  for (auto it = records_.rbegin(); it != records_.rend() && recent.size() < kRecentAnswerSize;
       ++it) {
    Json::Value entry(Json::objectValue);
    entry["url"] = it->url;
    entry["method"] = it->method;
    entry["status"] = it->status;
    entry["durationMs"] = Json::UInt64(it->duration.count());
    entry["error"] = it->error;
    // Milliseconds since the system clock's epoch.
    entry["startedAtMs"] = Json::UInt64(
        std::chrono::duration_cast<std::chrono::milliseconds>(it->startedAt.time_since_epoch())
            .count());
    recent.append(std::move(entry));
  }
  return WriteCompactJson(recent);
}

std::string RequestLifecycleLog::NetworkPerformance() const {
  std::vector<uint64_t> durations;
  for (const RequestRecord& record : records_) durations.push_back(record.duration.count());
  std::sort(durations.begin(), durations.end());
  Json::Value performance(Json::objectValue);
  performance["requests"] = Json::UInt64(durations.size());
  uint64_t total = 0;
  for (uint64_t duration : durations) total += duration;
  // Nearest rank: the smallest value with at least `percent` % of the sample at or below it,
  // rank ceil(percent * n / 100), counted from 1.
  const auto at = [&durations](size_t percent) -> uint64_t {
    if (durations.empty()) return 0;
    // Integer ceiling of percent * n / 100. With durations {5, 9, 20}, the median takes rank (150
    // + 99) / 100 = 2, which is 9, and p95 takes rank (285 + 99) / 100 = 3, which is 20.
    const size_t rank = std::max<size_t>((percent * durations.size() + 99) / 100, 1);
    return durations[rank - 1];
  };
  // With no records every figure is 0.
  performance["averageMs"] = Json::UInt64(durations.empty() ? 0 : total / durations.size());
  performance["medianMs"] = Json::UInt64(at(50));
  performance["p95Ms"] = Json::UInt64(at(95));
  performance["maxMs"] = Json::UInt64(durations.empty() ? 0 : durations.back());
  return WriteCompactJson(performance);
}

std::string RequestLifecycleLog::ErrorAnalysis() const {
  Json::Value analysis(Json::objectValue);
  Json::Value by_error(Json::objectValue);
  uint64_t failures = 0;
  for (const RequestRecord& record : records_) {
    if (!Failed(record)) continue;
    ++failures;
    const std::string key =
        !record.error.empty() ? record.error : "HTTP " + std::to_string(record.status);
    // A key seen for the first time starts from 0.
    by_error[key] = by_error.get(key, 0).asUInt64() + 1;
  }
  analysis["failures"] = Json::UInt64(failures);
  analysis["byError"] = by_error;
  return WriteCompactJson(analysis);
}

}  // namespace host::linux_host

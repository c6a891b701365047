// RequestLifecycleLog: the network module's request-lifecycle monitor on Linux. The host's
// HTTP client records every request it completes (Record); queries are answered from those
// records, through the main thread's task queue, to the sink of the requester:
//   recent:             [{"url", "method", "status", "durationMs", "error", "startedAtMs"}, ...]
//                       newest first, at most kRecentAnswerSize;
//   networkPerformance: {"requests", "averageMs", "medianMs", "p95Ms", "maxMs"}; the median
//                       and p95 are nearest-rank percentiles (the value of rank
//                       ceil(p * n / 100) in ascending order, from 1), so each is a duration
//                       that was measured: of {2, 7} the median is 2 and the p95 is 7;
//                       "averageMs" is the mean rounded down;
//   errorAnalysis:      {"failures", "byError": {"<error or HTTP status>": count, ...}}.
// At most kKeptRequests records are kept, oldest dropped first.
//
// Thread-safety: main thread only (the HTTP client carries its completions there). Sinks are
// not owned; queued answers to a sink that has been unregistered are dropped.
#ifndef HOST_LINUX_REQUEST_LIFECYCLE_LOG_H_
#define HOST_LINUX_REQUEST_LIFECYCLE_LOG_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "knet/request_lifecycle_monitor.h"

namespace host::linux_host {

class RequestLifecycleLog : public kNet::IRequestLifecycleMonitor {
 public:
  struct RequestRecord {
    std::string url;
    std::string method;
    int32_t status = 0;  // HTTP status; 0 when no answer came
    std::string error;   // empty on success
    std::chrono::system_clock::time_point startedAt;
    std::chrono::milliseconds duration{0};
  };

  static constexpr size_t kKeptRequests = 500;
  static constexpr size_t kRecentAnswerSize = 50;

  RequestLifecycleLog();
  ~RequestLifecycleLog() override;
  RequestLifecycleLog(const RequestLifecycleLog&) = delete;
  RequestLifecycleLog& operator=(const RequestLifecycleLog&) = delete;

  void Record(RequestRecord record);

  bool RegisterSink(const std::string& requester, kNet::IRequestLifecycleSink* sink) override;
  void UnregisterSink(const std::string& requester) override;
  // False when the answer cannot be queued.
  bool Query(const kNet::LifecycleQuery& query, uint64_t* request_id) override;

 private:
  // Shared with queued answers, which run only while it points at this object.
  struct Owner {
    RequestLifecycleLog* log;
  };

  kNet::LifecycleAnswer Answer(uint64_t type_mask) const;
  std::string Recent() const;
  std::string NetworkPerformance() const;
  std::string ErrorAnalysis() const;

  std::deque<RequestRecord> records_;  // oldest first
  std::map<std::string, kNet::IRequestLifecycleSink*> sinks_;
  std::shared_ptr<Owner> owner_;
  uint64_t nextRequestId_ = 1;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_REQUEST_LIFECYCLE_LOG_H_

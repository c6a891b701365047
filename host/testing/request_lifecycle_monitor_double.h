// RequestLifecycleMonitorDouble: the request-lifecycle monitor for unit tests. Queries are
// recorded and given request ids 1, 2, ...; the test answers one when it likes with Answer,
// which calls the sink registered under the query's requester.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_REQUEST_LIFECYCLE_MONITOR_DOUBLE_H_
#define HOST_TESTING_REQUEST_LIFECYCLE_MONITOR_DOUBLE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "knet/request_lifecycle_monitor.h"

namespace host::testing {

class RequestLifecycleMonitorDouble : public kNet::IRequestLifecycleMonitor {
 public:
  struct RecordedQuery {
    kNet::LifecycleQuery query;
    uint64_t request_id;
  };

  // kNet::IRequestLifecycleMonitor
  bool RegisterSink(const std::string& requester, kNet::IRequestLifecycleSink* sink) override;
  void UnregisterSink(const std::string& requester) override;
  bool Query(const kNet::LifecycleQuery& query, uint64_t* request_id) override;

  // Hands `answer` to the sink of the requester of query `request_id`; false when there is no
  // such query or sink.
  bool Answer(uint64_t request_id, const kNet::LifecycleAnswer& answer);

  const std::vector<RecordedQuery>& queries() const { return queries_; }
  bool HasSink(const std::string& requester) const { return sinks_.count(requester) != 0; }
  int register_calls() const { return register_calls_; }

 private:
  std::map<std::string, kNet::IRequestLifecycleSink*> sinks_;  // not owned
  std::vector<RecordedQuery> queries_;
  uint64_t next_request_id_ = 1;
  int register_calls_ = 0;
};

}  // namespace host::testing

#endif  // HOST_TESTING_REQUEST_LIFECYCLE_MONITOR_DOUBLE_H_

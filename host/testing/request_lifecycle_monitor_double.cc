/*
 * Records each lifecycle query under an increasing request id and keeps one non-owned sink per
 * requester; Answer finds a recorded query by id and calls back through the sink registered for
 * its requester.
 */
#include "request_lifecycle_monitor_double.h"

namespace host::testing {

bool RequestLifecycleMonitorDouble::RegisterSink(const std::string& requester,
                                                 kNet::IRequestLifecycleSink* sink) {
  ++register_calls_;
  if (sink == nullptr) return false;
  sinks_[requester] = sink;
  return true;
}

void RequestLifecycleMonitorDouble::UnregisterSink(const std::string& requester) {
  sinks_.erase(requester);
}

bool RequestLifecycleMonitorDouble::Query(const kNet::LifecycleQuery& query, uint64_t* request_id) {
  const uint64_t id = next_request_id_++;
  queries_.push_back(RecordedQuery{query, id});
  if (request_id != nullptr) *request_id = id;
  return true;
}

bool RequestLifecycleMonitorDouble::Answer(uint64_t request_id,
                                           const kNet::LifecycleAnswer& answer) {
  for (const RecordedQuery& recorded : queries_) {
    if (recorded.request_id != request_id) continue;
    // The sink is looked up at answer time, so unregistering between Query and Answer makes Answer
    // return false, and a later registration under the same name receives the answer.
    const auto sink = sinks_.find(recorded.query.requester);
    if (sink == sinks_.end()) return false;
    sink->second->OnLifecycleData(answer, request_id);
    return true;
  }
  return false;
}

}  // namespace host::testing

// The network module's request-lifecycle monitor: histories of the client's HTTP requests
// (recent requests, timing statistics, failures), asked for by a named requester and answered
// later through the requester's sink. Found through the message queue: module kNetModuleId
// (knet/net_event_record.h) hands it out for class kRequestLifecycleMonitorClassId.
//
// Thread-safety: main thread only; answers are delivered on the main thread. Sinks are not
// owned: a requester unregisters its sink before the sink dies.
#ifndef HOST_INCLUDE_KNET_REQUEST_LIFECYCLE_MONITOR_H_
#define HOST_INCLUDE_KNET_REQUEST_LIFECYCLE_MONITOR_H_

#include <cstdint>
#include <string>

namespace kNet {

inline constexpr char kRequestLifecycleMonitorClassId[] = "korvous.class.IRequestLifecycleMonitor";

// Bits of a query's type mask.
enum LifecycleType : uint64_t {
  kLifecycleRecent = 1,
  kLifecycleNetworkPerformance = 32,
  kLifecycleErrorAnalysis = 64,
};

struct LifecycleQuery {
  uint64_t typeMask = kLifecycleRecent;
  int32_t reserved = 0;
  std::string requester;
};

// JSON texts, one per history kind; a kind not asked for may be empty.
struct LifecycleAnswer {
  std::string recent;
  std::string networkPerformance;
  std::string errorAnalysis;
};

class IRequestLifecycleSink {
 public:
  // The answer to the query that was given `request_id`.
  virtual void OnLifecycleData(const LifecycleAnswer& answer, uint64_t request_id) = 0;  // 0
  virtual ~IRequestLifecycleSink() = default;
};

class IRequestLifecycleMonitor {
 public:
  virtual ~IRequestLifecycleMonitor() = default;
  // A second sink under the same name replaces the first.
  virtual bool RegisterSink(const std::string& requester, IRequestLifecycleSink* sink) = 0;  // 0
  virtual void UnregisterSink(const std::string& requester) = 0;                             // 1
  // Starts a query; the answer goes to the requester's sink with *request_id.
  virtual bool Query(const LifecycleQuery& query, uint64_t* request_id) = 0;  // 2
};

}  // namespace kNet

#endif  // HOST_INCLUDE_KNET_REQUEST_LIFECYCLE_MONITOR_H_

// ProcessPerformance: real figures of the host process for the web-view service's performance
// answers: memory (resident and virtual size), CPU time (user and system), uptime and thread
// count, read from /proc/self and getrusage.
//
// Thread-safety: any thread.
#ifndef HOST_LINUX_PROCESS_PERFORMANCE_H_
#define HOST_LINUX_PROCESS_PERFORMANCE_H_

#include <json/json.h>

#include <chrono>
#include <cstdint>

namespace host::linux_host {

struct ProcessFigures {
  uint64_t residentKb = 0;
  uint64_t virtualKb = 0;
  std::chrono::milliseconds userCpu{0};
  std::chrono::milliseconds systemCpu{0};
  std::chrono::milliseconds uptime{0};
  uint32_t threads = 0;
};

// The figures now; a figure that cannot be read stays 0.
ProcessFigures ReadProcessFigures();

// {"memory": {"residentKb", "virtualKb"}, "cpu": {"userMs", "systemMs"}, "uptimeMs",
//  "threads"}: the summary payload of a web view's process.
Json::Value ProcessFiguresJson(const ProcessFigures& figures);

}  // namespace host::linux_host

#endif  // HOST_LINUX_PROCESS_PERFORMANCE_H_

// The one clock type of the module and the host services: a monotonic time point, read
// through a function so that a test can move time without sleeping. Durations inside are
// std::chrono; integers appear only at the host contracts.
//
//   MonotonicClock clock = &host::HostMonotonicNow;  // or a test's virtual clock
//   const auto waited = clock() - started;
//
// Thread-safety: any thread (HostMonotonicNow reads tsl::time_strategy, which is).
#ifndef HOST_RUNTIME_MONOTONIC_CLOCK_H_
#define HOST_RUNTIME_MONOTONIC_CLOCK_H_

#include <chrono>
#include <functional>

#include "tsl/time_strategy.h"

namespace host {

using MonotonicTime = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<MonotonicTime()>;

// The host's monotonic reading (tsl::time_strategy::now, microseconds, which a test may
// replace by installing its own clock) as a time point.
inline MonotonicTime HostMonotonicNow() {
  return MonotonicTime(std::chrono::microseconds(tsl::time_strategy::now()));
}

}  // namespace host

#endif  // HOST_RUNTIME_MONOTONIC_CLOCK_H_

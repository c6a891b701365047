// CallTooFrequentlyGuard: refuses a command that comes back within one window of its last
// accepted call; a refused call never moves the window. The command router keeps one guard per
// throttled row of the command table, so two frameworks never share a throttle.
//
//   CallTooFrequentlyGuard guard(&host::HostMonotonicNow, std::chrono::seconds(1));
//   if (!guard.Accept()) return RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY;
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_

#include <chrono>
#include <optional>

#include "monotonic_clock.h"

namespace diagnostic {

class CallTooFrequentlyGuard {
 public:
  using Duration = std::chrono::steady_clock::duration;

  CallTooFrequentlyGuard(host::MonotonicClock clock, Duration window);

  // True, and the reading stored, on the first call and whenever the clock has left the
  // window of the last accepted call; false with nothing changed otherwise.
  bool Accept();

 private:
  const host::MonotonicClock clock_;
  const Duration window_;
  std::optional<host::MonotonicTime> lastAccepted_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_

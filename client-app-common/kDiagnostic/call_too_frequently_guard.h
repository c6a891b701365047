// CallTooFrequentlyGuard: refuses a command that comes back within one window of its last
// accepted call. Each throttled command owns one guard, a process-wide static, so a refused
// call never moves the window.
//
//   static CallTooFrequentlyGuard guard;
//   if (!guard.Accept()) return RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY;
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_

#include <cstdint>

namespace diagnostic {

class CallTooFrequentlyGuard {
 public:
  // In ticks of tsl::time_strategy::now (microseconds).
  static constexpr uint64_t kWindow = 1000000;

  // True, and the reading stored, when the clock has left the window of the last accepted
  // call; false with nothing changed otherwise.
  bool Accept();

 private:
  uint64_t lastAccepted_ = 0;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_

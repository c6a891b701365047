// CallTooFrequentlyGuard: refuses a command that comes back within one window of its last
// accepted call; a refused call never moves the window. The framework keeps one guard per
// throttled command in its command table, so two frameworks never share a throttle.
//
//   CallTooFrequentlyGuard guard(&tsl::time_strategy::now);
//   if (!guard.Accept()) return RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY;
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_

#include <cstdint>
#include <functional>

namespace diagnostic {

class CallTooFrequentlyGuard {
 public:
  // A monotonic reading in microseconds.
  using Clock = std::function<uint64_t()>;

  static constexpr uint64_t kWindow = 1000000;

  explicit CallTooFrequentlyGuard(Clock clock);

  // True, and the reading stored, on the first call and whenever the clock has left the
  // window of the last accepted call; false with nothing changed otherwise.
  bool Accept();

 private:
  const Clock clock_;
  bool accepted_ = false;
  uint64_t lastAccepted_ = 0;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_CALL_TOO_FREQUENTLY_GUARD_H_

// ManualClock: the host's clocks for unit tests. Time moves only when the test moves it; the
// monotonic reading starts at 0.
//
// Installs itself as the host's clock for as long as it lives.
//
// IMPORTANT: Thread-safety: any thread.
#ifndef HOST_TESTING_MANUAL_CLOCK_H_
#define HOST_TESTING_MANUAL_CLOCK_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tsl/time_strategy.h"

namespace host::testing {

class ManualClock : public tsl::IClock {
 public:
  ManualClock();
  ~ManualClock() override;
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // tsl::IClock
  uint64_t NowMicros() override;
  // The configured date (default 2026-01-02 03:04:05).
  tsl::local_date_t LocalDate() override;

  void AdvanceMicros(uint64_t micros);
  void set_local_date(const tsl::local_date_t& date);

 private:
  std::atomic<uint64_t> now_;
  std::mutex mu_;
  tsl::local_date_t date_{2026, 1, 2, 3, 4, 5};  // guarded by mu_
};

}  // namespace host::testing

#endif  // HOST_TESTING_MANUAL_CLOCK_H_

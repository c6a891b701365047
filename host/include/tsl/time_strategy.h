// The host utility library's clocks: a monotonic reading for throttles, the local calendar
// time for file names, and the id of the running process.
//
// Without an installed clock the readings come from the system (steady clock, local time).
// A test installs its own clock to move time without sleeping.
//
// Thread-safety: any thread.
#ifndef HOST_INCLUDE_TSL_TIME_STRATEGY_H_
#define HOST_INCLUDE_TSL_TIME_STRATEGY_H_

#include <cstdint>

namespace tsl {

// A calendar date and time of day, local time.
struct local_date_t {
  // The current local date and time.
  local_date_t();
  // A given date and time.
  local_date_t(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s)
      : year(y), month(mo), day(d), hour(h), minute(mi), second(s) {}

  uint16_t year = 0;
  uint16_t month = 0;   // 1..12
  uint16_t day = 0;     // 1..31
  uint16_t hour = 0;    // 0..23
  uint16_t minute = 0;  // 0..59
  uint16_t second = 0;  // 0..60
};

class time_strategy {
 public:
  // A monotonic reading in microseconds.
  static uint64_t now();
};

// What a program or test installs to provide the clocks.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint64_t NowMicros() = 0;
  virtual local_date_t LocalDate() = 0;
};

}  // namespace tsl

// The id of the running process.
uint32_t get_cur_pid();

namespace host {
// Not owned; null restores the system clocks.
void InstallClock(tsl::IClock* clock);
}  // namespace host

#endif  // HOST_INCLUDE_TSL_TIME_STRATEGY_H_

/*
 * Supplies the current local date, a microsecond clock and the process id. Time comes from an
 * installed clock when one exists and from the system otherwise.
 */
#include "tsl/time_strategy.h"

#include <time.h>
#include <unistd.h>

#include <chrono>

#include "service_slot.h"

namespace {

host::ServiceSlot<tsl::IClock> g_clock;

tsl::local_date_t SystemLocalDate() {
  const time_t seconds = time(nullptr);
  struct tm parts {};
  // If localtime_r fails, the date is all zeros rather than uninitialized fields.
  if (localtime_r(&seconds, &parts) == nullptr) return tsl::local_date_t(0, 0, 0, 0, 0, 0);
  return tsl::local_date_t(
      static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
      static_cast<uint16_t>(parts.tm_mday), static_cast<uint16_t>(parts.tm_hour),
      static_cast<uint16_t>(parts.tm_min), static_cast<uint16_t>(parts.tm_sec));
}

}  // namespace

namespace tsl {

local_date_t::local_date_t() {
  IClock* clock = g_clock.Get();
  *this = clock != nullptr ? clock->LocalDate() : SystemLocalDate();
}

uint64_t time_strategy::now() {
  if (IClock* clock = g_clock.Get()) return clock->NowMicros();
  // The steady clock's epoch is unspecified, so this value is meaningful only for measuring
  // intervals, not as a wall time.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace tsl

uint32_t get_cur_pid() { return static_cast<uint32_t>(getpid()); }

namespace host {
void InstallClock(tsl::IClock* clock) { g_clock.Install(clock); }
}  // namespace host

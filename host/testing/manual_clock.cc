/*
 * Test clock whose monotonic reading is an atomic counter moved only by AdvanceMicros, with a
 * mutex-guarded local date; constructing it installs it as the host clock and destroying it
 * installs null.
 */
#include "manual_clock.h"

namespace host::testing {

ManualClock::ManualClock() : now_(0) { host::InstallClock(this); }

ManualClock::~ManualClock() { host::InstallClock(nullptr); }

uint64_t ManualClock::NowMicros() { return now_.load(); }

tsl::local_date_t ManualClock::LocalDate() {
  std::lock_guard<std::mutex> lock(mu_);
  return date_;
}

// The add needs no lock, and concurrent advances from several threads all sum into now_.
void ManualClock::AdvanceMicros(uint64_t micros) { now_.fetch_add(micros); }

void ManualClock::set_local_date(const tsl::local_date_t& date) {
  std::lock_guard<std::mutex> lock(mu_);
  date_ = date;
}

}  // namespace host::testing

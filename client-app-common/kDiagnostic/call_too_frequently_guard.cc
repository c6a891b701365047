#include "call_too_frequently_guard.h"

#include <utility>

namespace diagnostic {

CallTooFrequentlyGuard::CallTooFrequentlyGuard(host::MonotonicClock clock, Duration window)
    : clock_(std::move(clock)), window_(window) {}

bool CallTooFrequentlyGuard::Accept() {
  const host::MonotonicTime now = clock_();
  if (lastAccepted_ && now < *lastAccepted_ + window_) return false;
  lastAccepted_ = now;
  return true;
}

}  // namespace diagnostic

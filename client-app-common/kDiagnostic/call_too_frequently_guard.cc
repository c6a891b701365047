#include "call_too_frequently_guard.h"

#include <utility>

namespace diagnostic {

CallTooFrequentlyGuard::CallTooFrequentlyGuard(Clock clock) : clock_(std::move(clock)) {}

bool CallTooFrequentlyGuard::Accept() {
  const uint64_t now = clock_();
  if (accepted_ && now < lastAccepted_ + kWindow) return false;
  accepted_ = true;
  lastAccepted_ = now;
  return true;
}

}  // namespace diagnostic

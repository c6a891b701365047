#include "call_too_frequently_guard.h"

#include "tsl/time_strategy.h"

namespace diagnostic {

bool CallTooFrequentlyGuard::Accept() {
  const uint64_t now = tsl::time_strategy::now();
  if (now < lastAccepted_ + kWindow) return false;
  lastAccepted_ = now;
  return true;
}

}  // namespace diagnostic

#include "netdiag/adaptive_wait.h"

namespace host::linux_host::netdiag {

std::optional<std::chrono::system_clock::time_point> AdaptiveDeadline(
    int probe_ttl, std::chrono::system_clock::time_point sent_at, int answer_ttl,
    double answer_rtt_ms) {
  if (probe_ttl > answer_ttl || answer_rtt_ms < 0) return std::nullopt;
  const double factor = probe_ttl == answer_ttl ? kWaitHere : kWaitNear;
  return sent_at + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double, std::milli>(factor * answer_rtt_ms));
}

}  // namespace host::linux_host::netdiag

// AdaptiveWait: traceroute's rule for how long a probe is worth waiting for once others have
// answered (its -w MAX,HERE,NEAR): a probe may stop waiting HERE times the round trip of an
// answer from its own hop after it was sent, or NEAR times the round trip of an answer from a
// later hop. An answer from an earlier hop says nothing about it. The full wait (MAX) stays the
// bound.
//
// Thread-safety: a pure function; any thread.
#ifndef HOST_LINUX_NETDIAG_ADAPTIVE_WAIT_H_
#define HOST_LINUX_NETDIAG_ADAPTIVE_WAIT_H_

#include <chrono>
#include <optional>

namespace host::linux_host::netdiag {

inline constexpr double kWaitHere = 3;   // traceroute's default HERE
inline constexpr double kWaitNear = 10;  // traceroute's default NEAR

// When a probe at `probe_ttl`, sent at `sent_at`, may stop waiting, now that a probe at
// `answer_ttl` was answered after `answer_rtt_ms`; none when that answer does not shorten it.
std::optional<std::chrono::system_clock::time_point> AdaptiveDeadline(
    int probe_ttl, std::chrono::system_clock::time_point sent_at, int answer_ttl,
    double answer_rtt_ms);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_ADAPTIVE_WAIT_H_

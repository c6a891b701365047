// ProbeAnswer: what came back for one probe, whatever the protocol (an echo reply, an ICMP error
// quoting the probe, a TCP SYN-ACK or RST), and the pure rule that turns it into the probe's
// outcome: whether the target was reached, with which status, text and round-trip time.
//
// Thread-safety: plain values and a pure function; any thread.
#ifndef HOST_LINUX_NETDIAG_PROBE_ANSWER_H_
#define HOST_LINUX_NETDIAG_PROBE_ANSWER_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "netdiag/icmp_packet.h"
#include "netdiag/net_diagnostic.h"
#include "netdiag/probe_outcome.h"

namespace host::linux_host::netdiag {

enum class AnswerKind {
  kEchoReply,     // ICMP echo reply
  kTimeExceeded,  // a router dropped the probe when its TTL ran out
  kUnreachable,   // a router or the target refused the probe (ICMP)
  kPortOpen,      // the target answered a SYN with SYN-ACK
  kPortClosed,    // the target answered a SYN with RST
};

struct ProbeAnswer {
  uint16_t sequence = 0;  // the probe it answers
  AnswerKind kind = AnswerKind::kEchoReply;
  uint8_t code = 0;                                   // ICMP code, with an ICMP message
  std::string from;                                   // the replier's address
  std::chrono::system_clock::time_point received_at;  // kernel stamp where there is one
  std::optional<int> hop_limit;                       // TTL / hop limit of the reply
  std::optional<double> kernel_rtt_ms;                // the kernel's own measurement (TCP)
};

// The outcome of a probe sent at `sent_at` to `target` (its text) over `protocol`. A UDP probe
// reaches the target when the target itself says the port is unreachable, as traceroute counts
// it; a TCP probe when the target answers the SYN at all.
ProbeOutcome OutcomeOf(IpFamily family, uint32_t protocol, const std::string& target,
                       const ProbeAnswer& answer, std::chrono::system_clock::time_point sent_at);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBE_ANSWER_H_

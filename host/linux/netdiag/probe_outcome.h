// ProbeOutcome: what became of one probe (a reply, an ICMP error quoting it, no reply within
// its wait, or a failed send), and the status numbers records carry for it.
//
// Thread-safety: a plain value.
#ifndef HOST_LINUX_NETDIAG_PROBE_OUTCOME_H_
#define HOST_LINUX_NETDIAG_PROBE_OUTCOME_H_

#include <cstdint>
#include <optional>
#include <string>

namespace host::linux_host::netdiag {

inline constexpr uint32_t kProbeReply = 0;
inline constexpr uint32_t kProbeNoReply = 1;
inline constexpr uint32_t kProbeUnreachable = 2;
inline constexpr uint32_t kProbeTimeExceeded = 3;
inline constexpr uint32_t kProbeSendFailed = 4;

inline constexpr const char* kNoReplyText = "no reply";

struct ProbeOutcome {
  uint32_t status = kProbeNoReply;  // kProbe* above
  std::string description;          // empty for a reply
  std::string from;                 // the replier; empty without one
  double rtt_ms = 0;                // with a reply or an ICMP error
  std::optional<int> hop_limit;     // of the reply, when known
  bool from_target = false;         // the target answered (echo reply, SYN-ACK, RST, ...)
  std::string port_state;           // tcp at the target: "open" or "closed"; else empty

  // Someone answered: the target, or a router with an ICMP error.
  bool answered() const { return status != kProbeNoReply && status != kProbeSendFailed; }
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBE_OUTCOME_H_

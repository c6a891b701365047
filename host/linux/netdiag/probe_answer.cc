#include "netdiag/probe_answer.h"

#include <algorithm>

namespace host::linux_host::netdiag {
namespace {

constexpr uint8_t kPortUnreachableV4 = 3;  // ICMP destination unreachable, port unreachable
constexpr uint8_t kPortUnreachableV6 = 4;  // ICMPv6 destination unreachable, port unreachable

bool IsPortUnreachable(IpFamily family, const ProbeAnswer& answer) {
  return answer.kind == AnswerKind::kUnreachable &&
         answer.code == (family == IpFamily::kV4 ? kPortUnreachableV4 : kPortUnreachableV6);
}

IcmpKind IcmpKindOf(AnswerKind kind) {
  return kind == AnswerKind::kTimeExceeded ? IcmpKind::kTimeExceeded : IcmpKind::kUnreachable;
}

}  // namespace

ProbeOutcome OutcomeOf(IpFamily family, uint32_t protocol, const std::string& target,
                       const ProbeAnswer& answer, std::chrono::system_clock::time_point sent_at) {
  ProbeOutcome outcome;
  outcome.from = answer.from;
  outcome.hop_limit = answer.hop_limit;
  outcome.rtt_ms = answer.kernel_rtt_ms.value_or(
      std::chrono::duration<double, std::milli>(
          std::max(answer.received_at - sent_at, std::chrono::system_clock::duration::zero()))
          .count());
  switch (answer.kind) {
    case AnswerKind::kEchoReply:
    case AnswerKind::kPortOpen:
    case AnswerKind::kPortClosed:
      outcome.status = kProbeReply;
      outcome.from_target = true;
      if (protocol == kProbeProtocolTcp && answer.kind == AnswerKind::kPortOpen) {
        outcome.port_state = "open";
      }
      if (protocol == kProbeProtocolTcp && answer.kind == AnswerKind::kPortClosed) {
        outcome.port_state = "closed";
      }
      return outcome;
    case AnswerKind::kUnreachable:
      if (protocol == kProbeProtocolUdp && answer.from == target &&
          IsPortUnreachable(family, answer)) {
        outcome.status = kProbeReply;
        outcome.from_target = true;
        return outcome;
      }
      outcome.status = kProbeUnreachable;
      break;
    case AnswerKind::kTimeExceeded:
      outcome.status = kProbeTimeExceeded;
      break;
  }
  outcome.description = DescribeIcmpError(family, IcmpKindOf(answer.kind), answer.code);
  return outcome;
}

}  // namespace host::linux_host::netdiag

// What an answer makes of a probe, per protocol, and how long a probe waits once others have
// answered: the rules tr and mtr apply, checked without sockets on fixed times.
#include "netdiag/probe_answer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "netdiag/adaptive_wait.h"

namespace host::linux_host::netdiag {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Time = std::chrono::system_clock::time_point;

constexpr char kTarget[] = "198.18.3.2";
constexpr char kRouter[] = "198.18.1.1";
const Time kSent = Time(std::chrono::seconds(1000));

ProbeAnswer Answer(AnswerKind kind, const char* from, uint8_t code = 0) {
  ProbeAnswer answer;
  answer.kind = kind;
  answer.from = from;
  answer.code = code;
  answer.received_at = kSent + microseconds(2500);
  return answer;
}

TEST(ProbeAnswerTest, EachAnswerSettlesItsProbeAsTheProtocolCountsIt) {
  struct Case {
    const char* name;
    uint32_t protocol;
    ProbeAnswer answer;
    uint32_t status;
    bool reached;
    std::string port_state;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"echo reply", kProbeProtocolIcmp, Answer(AnswerKind::kEchoReply, kTarget), kProbeReply, true,
       "", ""},
      {"tcp time exceeded", kProbeProtocolTcp, Answer(AnswerKind::kTimeExceeded, kRouter),
       kProbeTimeExceeded, false, "", "time exceeded"},
      {"syn-ack", kProbeProtocolTcp, Answer(AnswerKind::kPortOpen, kTarget), kProbeReply, true,
       "open", ""},
      {"rst", kProbeProtocolTcp, Answer(AnswerKind::kPortClosed, kTarget), kProbeReply, true,
       "closed", ""},
      {"udp port unreachable from the target", kProbeProtocolUdp,
       Answer(AnswerKind::kUnreachable, kTarget, 3), kProbeReply, true, "", ""},
      // A router saying so is a refusal on the way, not the destination.
      {"udp port unreachable from a router", kProbeProtocolUdp,
       Answer(AnswerKind::kUnreachable, kRouter, 3), kProbeUnreachable, false, "", ""},
      {"udp host unreachable from the target", kProbeProtocolUdp,
       Answer(AnswerKind::kUnreachable, kTarget, 1), kProbeUnreachable, false, "", ""},
      {"icmp port unreachable stays a refusal", kProbeProtocolIcmp,
       Answer(AnswerKind::kUnreachable, kTarget, 3), kProbeUnreachable, false, "", ""},
      {"udp service reply", kProbeProtocolUdp, Answer(AnswerKind::kPortOpen, kTarget), kProbeReply,
       true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeOutcome outcome = OutcomeOf(IpFamily::kV4, c.protocol, kTarget, c.answer, kSent);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.from_target, c.reached);
    EXPECT_EQ(outcome.port_state, c.port_state);
    EXPECT_TRUE(outcome.answered());
    EXPECT_EQ(outcome.from, c.answer.from);
    EXPECT_DOUBLE_EQ(outcome.rtt_ms, 2.5);
    if (!c.description.empty()) {
      EXPECT_EQ(outcome.description, c.description);
    }
    if (c.status == kProbeUnreachable) {
      EXPECT_FALSE(outcome.description.empty());
    }
  }
}

TEST(ProbeAnswerTest, Ipv6PortUnreachableHasItsOwnCode) {
  const char* target = "2001:db8::2";
  ProbeAnswer answer = Answer(AnswerKind::kUnreachable, target, 4);
  EXPECT_TRUE(OutcomeOf(IpFamily::kV6, kProbeProtocolUdp, target, answer, kSent).from_target);
  answer.code = 3;  // address unreachable
  EXPECT_FALSE(OutcomeOf(IpFamily::kV6, kProbeProtocolUdp, target, answer, kSent).from_target);
}

TEST(ProbeAnswerTest, KernelMeasuredHandshakeWinsAndClockStepsNeverGoNegative) {
  ProbeAnswer open = Answer(AnswerKind::kPortOpen, kTarget);
  open.kernel_rtt_ms = 0.087;
  EXPECT_DOUBLE_EQ(OutcomeOf(IpFamily::kV4, kProbeProtocolTcp, kTarget, open, kSent).rtt_ms, 0.087);
  ProbeAnswer early = Answer(AnswerKind::kTimeExceeded, kRouter);
  early.received_at = kSent - milliseconds(3);
  EXPECT_EQ(OutcomeOf(IpFamily::kV4, kProbeProtocolUdp, kTarget, early, kSent).rtt_ms, 0);
}

TEST(AdaptiveWaitTest, OwnHopAndLaterHopsShortenTheWaitEarlierHopsDoNot) {
  struct Case {
    const char* name;
    int probe_ttl;
    int answer_ttl;
    double rtt_ms;
    std::optional<microseconds> after_send;
  };
  const std::vector<Case> cases = {
      {"same hop: three round trips", 2, 2, 20, microseconds(60000)},
      {"later hop: ten round trips", 2, 3, 20, microseconds(200000)},
      {"earlier hop says nothing", 3, 2, 20, std::nullopt},
      {"a lost probe on a fast path", 3, 3, 0.1, microseconds(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Time> deadline =
        AdaptiveDeadline(c.probe_ttl, kSent, c.answer_ttl, c.rtt_ms);
    ASSERT_EQ(deadline.has_value(), c.after_send.has_value());
    if (deadline) {
      EXPECT_EQ(std::chrono::duration_cast<microseconds>(*deadline - kSent), *c.after_send);
    }
  }
}

}  // namespace
}  // namespace host::linux_host::netdiag

// MtrRounds: the plan and the tally of an mtr run, apart from sockets and timers. Round r starts
// `interval` after round r - 1 whatever came back; its probes, TTL 1 up to the probe limit fixed
// when the round starts, are spread evenly over the interval. Each probe settles once (a reply,
// an ICMP error or no reply within its wait) and counts only at its own TTL. A round is reported
// once all its probes have settled, in round order: one record per hop, TTL 1 up to the
// destination's hop (the lowest TTL at which the target answered; never raised, and no hop above
// it is reported) or, while the target has not answered, up to one silent hop past the last hop
// that answered. Without the target, probing reaches kMaxUnknownHops past that hop. When the
// target answered with silent TTLs below it (a lost probe, or a silent router), its hop is shown
// once each of those TTLs went unanswered kSilentProbesToTrust times, so a lost first probe
// never makes a phantom hop.
//
// Time comes in from the caller (steady clock), so the plan runs as well on a virtual clock.
// Thread-safety: a plain value; one thread at a time.
#ifndef HOST_LINUX_NETDIAG_MTR_ROUNDS_H_
#define HOST_LINUX_NETDIAG_MTR_ROUNDS_H_

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "netdiag/net_diagnostic.h"
#include "netdiag/probe_outcome.h"
#include "netdiag/rtt_statistics.h"

namespace host::linux_host::netdiag {

class MtrRounds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxUnknownHops = 12;
  static constexpr uint32_t kSilentProbesToTrust = 3;

  struct Settings {
    int rounds = 1;
    Clock::duration interval = std::chrono::seconds(1);
    int max_hops = 30;
  };
  struct Probe {
    int round = 0;  // from 0
    int ttl = 0;
  };

  MtrRounds(const Settings& settings, Clock::time_point start);

  // When the next probe slot is due; none once every round is sent.
  std::optional<Clock::time_point> NextSlotAt() const;
  // Takes the slot due at NextSlotAt: the probe to send now; none once every round is sent.
  // A round's slots past the destination's hop, once known, are dropped.
  std::optional<Probe> TakeSlot();
  // Exactly once for each probe TakeSlot gave out.
  void Settle(const Probe& probe, const ProbeOutcome& outcome);
  // The records of the next round in order once all its probes have settled; none before.
  std::optional<std::vector<PacketSniffResult>> TakeSettledRound();
  // Every round sent, settled and taken.
  bool Done() const { return reported_ >= settings_.rounds; }

 private:
  struct Hop {
    RttStatistics statistics;
    ProbeOutcome last_answer;  // for status and description
  };

  void CloseRoundWhenSent();
  int ProbeLimit() const;
  int ReportedHops() const;
  bool DestinationHopTrusted() const;
  PacketSniffResult Record(int ttl) const;

  const Settings settings_;
  const Clock::time_point start_;
  std::vector<Hop> hops_;         // by TTL, [0] unused
  int round_ = 0;                 // the round of the next slot
  int slot_ = 0;                  // the next slot within it
  int round_ttls_ = 0;            // slots of the current round
  int reported_ = 0;              // rounds taken
  std::map<int, int> unsettled_;  // probes without an outcome, by round
  std::optional<int> destination_hop_;
  int last_answering_hop_ = 0;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_MTR_ROUNDS_H_

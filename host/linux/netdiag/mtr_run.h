// MtrRun: mtr. Rounds one interval apart; each round probes every TTL up to the first hop where
// the destination answered (all of max_hops until then) and, once all its probes are settled,
// reports one record per hop in hop order with the cumulative statistics of that hop.
//
// Thread-safety: the prober thread, as every ProbeRun.
#ifndef HOST_LINUX_NETDIAG_MTR_RUN_H_
#define HOST_LINUX_NETDIAG_MTR_RUN_H_

#include <optional>
#include <vector>

#include "netdiag/probe_run.h"
#include "netdiag/rtt_statistics.h"

namespace host::linux_host::netdiag {

class MtrRun final : public ProbeRun {
 public:
  using ProbeRun::ProbeRun;

 private:
  struct Hop {
    RttStatistics statistics;
    Outcome last;              // the latest outcome, for status and description
    bool destination = false;  // the target answered here
  };

  void Begin() override;
  void OnOutcome(const Probe& probe, const Outcome& outcome) override;
  void StartRound();
  void ReportRound();
  int ReportedHops() const;

  std::vector<Hop> hops_;  // by TTL, [0] unused
  int rounds_ = 0;
  int round_ = 0;            // rounds started
  int round_unsettled_ = 0;  // probes of the current round without an outcome
  ProberLoop::Clock::time_point round_started_;
  std::optional<int> destination_hop_;
  int last_answering_hop_ = 0;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_MTR_RUN_H_

// MtrRun: mtr on the prober loop. MtrRounds says when to send which probe and what to report;
// this run sends at those times, hands each outcome back and delivers every round's records as
// soon as the round has settled, then the end record after the last one. A probe to a hop that
// has answered waits at most kWaitHere times the slowest answer that hop gave, or kSlackMs
// beyond it when that is longer.
//
// Thread-safety: the prober thread, as every ProbeRun.
#ifndef HOST_LINUX_NETDIAG_MTR_RUN_H_
#define HOST_LINUX_NETDIAG_MTR_RUN_H_

#include <cstdint>
#include <map>
#include <optional>

#include "netdiag/mtr_rounds.h"
#include "netdiag/probe_run.h"

namespace host::linux_host::netdiag {

class MtrRun final : public ProbeRun {
 public:
  using ProbeRun::ProbeRun;

 private:
  static constexpr double kSlackMs = 100;

  void Begin() override;
  void OnOutcome(const Probe& probe, const Outcome& outcome) override;
  // Sends every slot that is due, then waits for the next one.
  void SendDueSlots();
  // Shortens the waits of probes at `ttl` by the slowest answer that hop gave so far.
  void ShortenWaitsAt(int ttl);

  std::optional<MtrRounds> rounds_;
  std::map<uint16_t, MtrRounds::Probe> in_flight_;  // by sequence
  std::map<int, double> slowest_answer_ms_;         // by TTL, of hops that answered
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_MTR_RUN_H_

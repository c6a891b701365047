// TraceRun: traceroute. TTL 1 up to max_hops, three probes per hop, up to sixteen probes in
// flight at once across hops; a probe stops waiting once its own or a later hop answered, by
// AdaptiveWait. Until an answer shows a round trip of kPacedBelow or more, probes go kSendGap
// apart: in a burst, the kernel handles each sub-millisecond round trip on a CPU its
// predecessors just warmed, in a tenth of the time any single probe or ping ever sees; one record
// per hop in hop order (the first replier, the fastest reply), ending after the hop where the
// destination answered, a router refused the probe or the kernel would not send it.
//
// Thread-safety: the prober thread, as every ProbeRun.
#ifndef HOST_LINUX_NETDIAG_TRACE_RUN_H_
#define HOST_LINUX_NETDIAG_TRACE_RUN_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "netdiag/probe_run.h"

namespace host::linux_host::netdiag {

class TraceRun final : public ProbeRun {
 public:
  using ProbeRun::ProbeRun;

 private:
  static constexpr int kProbesPerHop = 3;
  static constexpr size_t kInFlight = 16;
  static constexpr std::chrono::milliseconds kSendGap{10};
  static constexpr double kPacedBelowMs = 1;

  struct Hop {
    int settled = 0;                     // probes with an outcome
    std::optional<Outcome> first_reply;  // the first answer of any kind
    double fastest_ms = 0;               // the fastest answer's round trip
    Outcome last;                        // the last outcome (for a hop without answers)
    bool destination = false;            // the target answered here
  };

  void Begin() override;
  void OnOutcome(const Probe& probe, const Outcome& outcome) override;
  void OnNameArrived() override { ReportReadyHops(); }
  void Fill();
  void ReportReadyHops();
  int LastHop() const;

  std::vector<Hop> hops_;  // by TTL, [0] unused
  int next_ttl_ = 1;
  int next_attempt_ = 0;
  int next_report_ = 1;
  bool send_scheduled_ = false;        // a Fill waits for the gap to pass
  std::optional<double> last_rtt_ms_;  // of the latest answer
  ProberLoop::Clock::time_point next_send_at_;
  std::optional<int> end_hop_;  // where the destination answered, or probing cannot go on
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_TRACE_RUN_H_

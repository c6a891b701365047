// PingRun: ping and multi-ping. One echo per interval; one record per echo (index = the reply's
// TTL or hop limit), or, with only_statistics, a single summary record of sent, received, loss
// and min / max / average once every echo is settled.
//
// Thread-safety: the prober thread, as every ProbeRun.
#ifndef HOST_LINUX_NETDIAG_PING_RUN_H_
#define HOST_LINUX_NETDIAG_PING_RUN_H_

#include "netdiag/probe_run.h"
#include "netdiag/rtt_statistics.h"

namespace host::linux_host::netdiag {

class PingRun final : public ProbeRun {
 public:
  using ProbeRun::ProbeRun;

 private:
  static constexpr int kTtl = 64;

  void Begin() override;
  void OnOutcome(const Probe& probe, const Outcome& outcome) override;
  void SendNext();
  void ReportSummary();

  int count_ = 0;
  int sent_ = 0;
  int settled_ = 0;
  RttStatistics statistics_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PING_RUN_H_

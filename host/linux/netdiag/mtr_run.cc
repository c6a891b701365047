#include "netdiag/mtr_run.h"

#include <algorithm>

namespace host::linux_host::netdiag {

void MtrRun::Begin() {
  hops_.assign(static_cast<size_t>(settings().max_hops) + 1, Hop());
  rounds_ = ProbeCount();
  StartRound();
}

void MtrRun::StartRound() {
  ++round_;
  round_started_ = ProberLoop::Clock::now();
  const int last = destination_hop_.value_or(settings().max_hops);
  round_unsettled_ = last;
  for (int ttl = 1; ttl <= last; ++ttl) {
    hops_[static_cast<size_t>(ttl)].statistics.AddSent();
    SendProbe(ttl);
  }
}

void MtrRun::OnOutcome(const Probe& probe, const Outcome& outcome) {
  Hop& hop = hops_[static_cast<size_t>(probe.ttl)];
  hop.last = outcome;
  const bool answered = outcome.status != kProbeTimeout && outcome.status != kProbeSendFailed;
  if (answered) {
    hop.statistics.AddReply(outcome.rtt_ms, outcome.from);
    last_answering_hop_ = std::max(last_answering_hop_, probe.ttl);
  }
  if (outcome.from_target) {
    hop.destination = true;
    destination_hop_ = std::min(probe.ttl, destination_hop_.value_or(probe.ttl));
  }
  if (--round_unsettled_ > 0) return;
  ReportRound();
  if (round_ >= rounds_) {
    Finish(kSniffStateFinished);
    return;
  }
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
      round_started_ + std::chrono::milliseconds(settings().interval_ms) -
      ProberLoop::Clock::now());
  After(std::max<int64_t>(0, wait.count()), [this] { StartRound(); });
}

int MtrRun::ReportedHops() const {
  if (destination_hop_) return *destination_hop_;
  return std::max(1, last_answering_hop_);
}

void MtrRun::ReportRound() {
  for (int ttl = 1; ttl <= ReportedHops(); ++ttl) {
    const Hop& hop = hops_[static_cast<size_t>(ttl)];
    const RttStatistics& s = hop.statistics;
    PacketSniffResult record;
    record.state = kSniffStateResult;
    record.index = static_cast<uint32_t>(ttl);
    record.is_destination = hop.destination;
    record.status = hop.destination ? kProbeReply : hop.last.status;
    if (record.status != kProbeReply) record.description = hop.last.description;
    record.rtt = s.average();
    record.sent = s.sent();
    record.lost = s.LossPercent();
    record.best_rtt = s.best();
    record.worst_rtt = s.worst();
    record.last_jitter = s.last_jitter();
    record.worst_jitter = s.worst_jitter();
    record.std_dev = s.StandardDeviation();
    record.ip_list = s.repliers();
    if (!s.repliers().empty()) record.ip = s.repliers().front();
    Deliver(record);
  }
}

}  // namespace host::linux_host::netdiag

#include "netdiag/mtr_run.h"

#include <algorithm>

#include "netdiag/adaptive_wait.h"

namespace host::linux_host::netdiag {

void MtrRun::Begin() {
  MtrRounds::Settings plan;
  plan.rounds = ProbeCount();
  plan.interval = settings().interval;
  plan.max_hops = settings().max_hops;
  rounds_.emplace(plan, MtrRounds::Clock::now());
  SendDueSlots();
}

void MtrRun::SendDueSlots() {
  std::optional<MtrRounds::Clock::time_point> at = rounds_->NextSlotAt();
  // A late wake-up sends what is overdue at once rather than shifting every later slot.
  for (; at && *at <= MtrRounds::Clock::now(); at = rounds_->NextSlotAt()) {
    if (std::optional<MtrRounds::Probe> probe = rounds_->TakeSlot()) {
      in_flight_[SendProbe(probe->ttl)] = *probe;
      ShortenWaitsAt(probe->ttl);
    }
  }
  if (at) After(*at - MtrRounds::Clock::now(), [this] { SendDueSlots(); });
}

void MtrRun::OnOutcome(const Probe& probe, const Outcome& outcome) {
  const auto sent = in_flight_.find(probe.sequence);
  if (sent == in_flight_.end()) return;
  rounds_->Settle(sent->second, outcome);
  in_flight_.erase(sent);
  if (outcome.answered()) {
    double& slowest = slowest_answer_ms_[probe.ttl];
    slowest = std::max(slowest, outcome.rtt_ms);
    ShortenWaitsAt(probe.ttl);
  }
  while (std::optional<std::vector<PacketSniffResult>> round = rounds_->TakeSettledRound()) {
    for (PacketSniffResult& record : *round) {
      // A name is given in the first record after it arrived; none waits for it.
      if (hop_names() != nullptr && record.ip) {
        hop_names()->Want(*record.ip);
        record.name = hop_names()->Name(*record.ip).value_or("");
      }
      Deliver(record);
    }
  }
  if (rounds_->Done()) Finish(kSniffStateFinished);
}

void MtrRun::ShortenWaitsAt(int ttl) {
  const auto slowest = slowest_answer_ms_.find(ttl);
  if (slowest == slowest_answer_ms_.end()) return;
  // Each round's figures count every probe: one frame a busy link holds back a few times its
  // usual time must not count as lost, so the bound keeps kSlackMs beyond the slowest answer.
  const double bound_ms = std::max(kWaitHere * slowest->second, slowest->second + kSlackMs);
  const auto bound = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double, std::milli>(bound_ms));
  ShortenWaits([ttl, bound](const Probe& waiting) {
    return waiting.ttl == ttl ? std::optional(waiting.sent_at + bound) : std::nullopt;
  });
}

}  // namespace host::linux_host::netdiag

#include "netdiag/trace_run.h"

#include <algorithm>

#include "netdiag/adaptive_wait.h"

namespace host::linux_host::netdiag {

void TraceRun::Begin() {
  hops_.assign(static_cast<size_t>(settings().max_hops) + 1, Hop());
  Fill();
}

int TraceRun::LastHop() const { return end_hop_.value_or(settings().max_hops); }

void TraceRun::Fill() {
  if (send_scheduled_ || outstanding() >= kInFlight || next_ttl_ > LastHop()) return;
  const ProberLoop::Clock::time_point now = ProberLoop::Clock::now();
  if (now < next_send_at_) {
    send_scheduled_ = true;
    After(next_send_at_ - now, [this] {
      send_scheduled_ = false;
      Fill();
    });
    return;
  }
  SendProbe(next_ttl_);
  const bool paced = !last_rtt_ms_ || *last_rtt_ms_ < kPacedBelowMs;
  next_send_at_ = paced ? now + kSendGap : now;
  if (++next_attempt_ == kProbesPerHop) {
    next_attempt_ = 0;
    ++next_ttl_;
  }
  Fill();
}

void TraceRun::OnOutcome(const Probe& probe, const Outcome& outcome) {
  Hop& hop = hops_[static_cast<size_t>(probe.ttl)];
  ++hop.settled;
  hop.last = outcome;
  if (outcome.answered()) {
    ShortenWaits([&probe, &outcome](const Probe& waiting) {
      return AdaptiveDeadline(waiting.ttl, waiting.sent_at, probe.ttl, outcome.rtt_ms);
    });
    last_rtt_ms_ = outcome.rtt_ms;
    hop.fastest_ms = hop.first_reply ? std::min(hop.fastest_ms, outcome.rtt_ms) : outcome.rtt_ms;
    if (!hop.first_reply) {
      hop.first_reply = outcome;
      if (hop_names() != nullptr) hop_names()->Want(outcome.from);
    }
  }
  if (outcome.from_target) hop.destination = true;
  // As traceroute: a refusal or a send the kernel rejects (no route) is as far as it goes.
  if (outcome.from_target || outcome.status == kProbeUnreachable ||
      outcome.status == kProbeSendFailed) {
    end_hop_ = std::min(probe.ttl, end_hop_.value_or(probe.ttl));
  }
  ReportReadyHops();
  if (!finished()) Fill();
}

void TraceRun::ReportReadyHops() {
  while (next_report_ <= LastHop() &&
         hops_[static_cast<size_t>(next_report_)].settled == kProbesPerHop) {
    const Hop& hop = hops_[static_cast<size_t>(next_report_)];
    const Outcome& shown = hop.first_reply ? *hop.first_reply : hop.last;
    std::optional<std::string> name;
    if (hop_names() != nullptr) {
      name = hop_names()->Name(shown.from);
      if (!name) return;  // its lookup is on its way, bounded: OnNameArrived goes on
    }
    PacketSniffResult record;
    record.state = kSniffStateResult;
    record.index = static_cast<uint32_t>(next_report_);
    record.is_destination = hop.destination;
    record.status = hop.destination ? kProbeReply : shown.status;
    record.rtt = hop.first_reply ? hop.fastest_ms : 0;
    if (!shown.from.empty()) record.ip = shown.from;
    if (record.status != kProbeReply) record.description = shown.description;
    if (!shown.port_state.empty()) record.port_state = shown.port_state;
    record.name = name;
    Deliver(record);
    ++next_report_;
  }
  if (next_report_ > LastHop()) Finish(kSniffStateFinished);
}

}  // namespace host::linux_host::netdiag

#include "netdiag/mtr_rounds.h"

#include <algorithm>

namespace host::linux_host::netdiag {

MtrRounds::MtrRounds(const Settings& settings, Clock::time_point start)
    : settings_(settings), start_(start), hops_(static_cast<size_t>(settings.max_hops) + 1) {}

std::optional<MtrRounds::Clock::time_point> MtrRounds::NextSlotAt() const {
  if (round_ >= settings_.rounds) return std::nullopt;
  const Clock::time_point round_start = start_ + settings_.interval * round_;
  if (slot_ == 0) return round_start;
  return round_start + settings_.interval * slot_ / round_ttls_;
}

std::optional<MtrRounds::Probe> MtrRounds::TakeSlot() {
  if (round_ >= settings_.rounds) return std::nullopt;
  if (slot_ == 0) round_ttls_ = ProbeLimit();
  const Probe probe{round_, ++slot_};
  ++unsettled_[probe.round];
  CloseRoundWhenSent();
  return probe;
}

void MtrRounds::CloseRoundWhenSent() {
  // The limit only falls below the round's TTLs once the destination answered, and never rises
  // again: the slots left could only reach it at a higher TTL.
  if (slot_ == 0 || (slot_ < round_ttls_ && slot_ < ProbeLimit())) return;
  ++round_;
  slot_ = 0;
}

void MtrRounds::Settle(const Probe& probe, const ProbeOutcome& outcome) {
  const auto unsettled = unsettled_.find(probe.round);
  if (unsettled == unsettled_.end() || probe.ttl < 1 || probe.ttl > settings_.max_hops) return;
  --unsettled->second;
  Hop& hop = hops_[static_cast<size_t>(probe.ttl)];
  hop.statistics.AddSent();
  if (!outcome.answered()) return;
  hop.statistics.AddReply(outcome.rtt_ms, outcome.from);
  hop.last_answer = outcome;
  if (outcome.from_target) {
    destination_hop_ = std::min(probe.ttl, destination_hop_.value_or(probe.ttl));
    CloseRoundWhenSent();
  } else {
    last_answering_hop_ = std::max(last_answering_hop_, probe.ttl);
  }
}

std::optional<std::vector<PacketSniffResult>> MtrRounds::TakeSettledRound() {
  if (reported_ >= round_) return std::nullopt;
  const auto unsettled = unsettled_.find(reported_);
  if (unsettled != unsettled_.end() && unsettled->second > 0) return std::nullopt;
  if (unsettled != unsettled_.end()) unsettled_.erase(unsettled);
  ++reported_;
  std::vector<PacketSniffResult> records;
  for (int ttl = 1; ttl <= ReportedHops(); ++ttl) records.push_back(Record(ttl));
  return records;
}

int MtrRounds::ProbeLimit() const {
  if (destination_hop_) return *destination_hop_;
  return std::min(settings_.max_hops, last_answering_hop_ + kMaxUnknownHops);
}

int MtrRounds::ReportedHops() const {
  if (DestinationHopTrusted()) return *destination_hop_;
  return std::min(settings_.max_hops, last_answering_hop_ + 1);
}

bool MtrRounds::DestinationHopTrusted() const {
  if (!destination_hop_) return false;
  // Between the last router that answered and the target's TTL, a lost probe and a silent router
  // look alike: the gap is trusted once each TTL in it stayed silent a few times.
  for (int ttl = last_answering_hop_ + 1; ttl < *destination_hop_; ++ttl) {
    if (hops_[static_cast<size_t>(ttl)].statistics.sent() < kSilentProbesToTrust) return false;
  }
  return true;
}

PacketSniffResult MtrRounds::Record(int ttl) const {
  const Hop& hop = hops_[static_cast<size_t>(ttl)];
  const RttStatistics& s = hop.statistics;
  PacketSniffResult record;
  record.state = kSniffStateResult;
  record.index = static_cast<uint32_t>(ttl);
  record.is_destination = destination_hop_ == ttl;
  if (record.is_destination) {
    record.status = kProbeReply;
    if (!hop.last_answer.port_state.empty()) record.port_state = hop.last_answer.port_state;
  } else if (s.received() == 0) {
    record.status = kProbeNoReply;
    record.description = kNoReplyText;
  } else {
    record.status = hop.last_answer.status;
    record.description = hop.last_answer.description;
  }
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
  return record;
}

}  // namespace host::linux_host::netdiag

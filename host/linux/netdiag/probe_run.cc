#include "netdiag/probe_run.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace host::linux_host::netdiag {
namespace {

uint32_t IpType(IpFamily family) { return family == IpFamily::kV4 ? 4 : 6; }

std::string MachineName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

}  // namespace

ProbeRun::ProbeRun(ProberLoop& loop, NameResolver& resolver, std::shared_ptr<RunChannel> channel,
                   RunSettings settings, std::function<void()> on_done)
    : loop_(loop),
      resolver_(resolver),
      channel_(std::move(channel)),
      settings_(settings),
      on_done_(std::move(on_done)) {}

ProbeRun::~ProbeRun() {
  for (const auto& timer : timers_) loop_.CancelTimer(timer.second);
}

void ProbeRun::Start(const Resolution& resolution, const std::string& domain) {
  if (finished_) return;
  if (!resolution.address) {
    Fail(resolution.error, resolution.error_text);
    return;
  }
  target_ = *resolution.address;
  target_text_ = target_.ToText();
  SocketFailure failure;
  transport_ = ProbeTransport::Open(
      loop_, settings_.protocol, target_, settings_.port,
      [this](const ProbeAnswer& answer) { OnAnswer(answer); }, &failure);
  if (transport_ == nullptr) {
    Fail(failure.error, failure.text);
    return;
  }
  if (settings_.names && settings_.mode != kSnifferModePing) {
    names_ = std::make_unique<HopNames>(loop_, resolver_, [this] {
      if (!finished_) OnNameArrived();
    });
  }
  ReportEnds(domain);
  Begin();
}

void ProbeRun::ReportEnds(const std::string& domain) {
  PacketSniffResult record;
  record.state = kSniffStateStart;
  SniffLocalEnd local;
  local.ip = SourceAddressFor(target_);
  local.ip_type = IpType(target_.family);
  local.device_name = MachineName();
  SniffRemoteEnd remote;
  remote.ip = target_text_;
  remote.ip_type = IpType(target_.family);
  if (!domain.empty()) remote.domain = domain;
  record.local_end = local;
  record.remote_end = remote;
  Deliver(record);
}

uint16_t ProbeRun::SendProbe(int ttl) {
  uint16_t sequence = next_sequence_++;
  while (outstanding_.count(sequence) != 0) sequence = next_sequence_++;
  Pending pending;
  pending.probe = Probe{sequence, ttl, {}};
  const int error = transport_->Send(sequence, ttl, &pending.probe.sent_at);
  pending.lost.status = error == 0 ? kProbeNoReply : kProbeSendFailed;
  pending.lost.description = error == 0 ? kNoReplyText : strerror(error);
  // A failed send settles on the next turn of the loop, so modes never see re-entry.
  const std::chrono::milliseconds wait = error == 0 ? settings_.wait : std::chrono::milliseconds(0);
  Wait(sequence, pending, ProberLoop::Clock::now() + wait);
  outstanding_[sequence] = pending;
  return sequence;
}

void ProbeRun::Wait(uint16_t sequence, Pending& pending, ProberLoop::Clock::time_point until) {
  const auto timer = timers_.find(pending.timer);
  if (timer != timers_.end()) {
    loop_.CancelTimer(timer->second);
    timers_.erase(timer);
  }
  pending.ends_at = until;
  pending.timer = After(until - ProberLoop::Clock::now(),
                        [this, sequence, lost = pending.lost] { Settle(sequence, lost); });
}

void ProbeRun::ShortenWaits(
    const std::function<std::optional<std::chrono::system_clock::time_point>(const Probe&)>&
        deadline_of) {
  const auto now = std::chrono::system_clock::now();
  const ProberLoop::Clock::time_point steady_now = ProberLoop::Clock::now();
  for (auto& [sequence, pending] : outstanding_) {
    const std::optional<std::chrono::system_clock::time_point> deadline =
        deadline_of(pending.probe);
    if (!deadline) continue;
    const ProberLoop::Clock::time_point until =
        steady_now + std::chrono::duration_cast<ProberLoop::Clock::duration>(
                         std::max(*deadline - now, std::chrono::system_clock::duration::zero()));
    if (until < pending.ends_at) Wait(sequence, pending, until);
  }
}

uint64_t ProbeRun::After(std::chrono::nanoseconds delay, std::function<void()> fn) {
  const uint64_t key = next_timer_++;
  const ProberLoop::Clock::time_point deadline =
      ProberLoop::Clock::now() + std::max(delay, std::chrono::nanoseconds::zero());
  timers_[key] = loop_.AddTimer(deadline, [this, key, fn = std::move(fn)] {
    timers_.erase(key);
    fn();
  });
  return key;
}

void ProbeRun::OnAnswer(const ProbeAnswer& answer) {
  if (finished_) return;
  const auto pending = outstanding_.find(answer.sequence);
  if (pending == outstanding_.end()) return;  // late: its probe is settled
  Settle(answer.sequence, OutcomeOf(target_.family, settings_.protocol, target_text_, answer,
                                    pending->second.probe.sent_at));
}

void ProbeRun::Settle(uint16_t sequence, const Outcome& outcome) {
  const auto pending = outstanding_.find(sequence);
  if (finished_ || pending == outstanding_.end()) return;
  const Probe probe = pending->second.probe;
  const auto timer = timers_.find(pending->second.timer);
  if (timer != timers_.end()) {
    loop_.CancelTimer(timer->second);
    timers_.erase(timer);
  }
  outstanding_.erase(pending);
  transport_->Forget(sequence);
  OnOutcome(probe, outcome);
}

void ProbeRun::Deliver(const PacketSniffResult& record) {
  if (!finished_) channel_->Deliver(record);
}

void ProbeRun::Finish(uint32_t end_state) {
  if (finished_) return;
  finished_ = true;
  for (const auto& timer : timers_) loop_.CancelTimer(timer.second);
  timers_.clear();
  outstanding_.clear();
  if (transport_ != nullptr) transport_->Stop();
  if (names_ != nullptr) names_->Stop();
  PacketSniffResult record;
  record.state = end_state;
  channel_->DeliverLast(record);
  on_done_();
}

void ProbeRun::Fail(SniffError error, const std::string& text) {
  PacketSniffResult record;
  record.state = kSniffStateError;
  record.error_code = static_cast<uint32_t>(error);
  record.description = text;
  Deliver(record);
  Finish(kSniffStateStopped);
}

int ProbeRun::ProbeCount() const {
  if (settings_.ping_times > 0) return settings_.ping_times;
  const int64_t count = settings_.consist_time / settings_.interval;
  return static_cast<int>(std::clamp<int64_t>(count, 1, 1000000));
}

}  // namespace host::linux_host::netdiag

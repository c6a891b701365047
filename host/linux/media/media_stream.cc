#include "media/media_stream.h"

#include <algorithm>
#include <cmath>

namespace host::linux_host::media {
namespace {

double Milliseconds(MediaStream::Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double TwoDecimals(double value) { return std::round(value * 100) / 100; }

}  // namespace

MediaStream::MediaStream(const Settings& settings, Clock::time_point start)
    : settings_(settings),
      start_(start),
      total_(static_cast<uint32_t>(std::max(settings.rate, 1) * std::max(settings.duration, 1))) {
  probes_.reserve(total_);
}

std::optional<MediaStream::Clock::time_point> MediaStream::NextSendAt() const {
  if (probes_.size() >= total_) return std::nullopt;
  // From the start, not from the last send: a late wake-up does not shift every later probe.
  const auto offset = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(probes_.size()) / settings_.rate));
  return start_ + offset;
}

uint32_t MediaStream::TakeProbe(Clock::time_point now) {
  probes_.push_back({now, Fate::kPending, false});
  return static_cast<uint32_t>(probes_.size() - 1);
}

void MediaStream::OnAnswer(uint32_t seq, Clock::time_point now) {
  if (seq >= probes_.size()) return;
  Probe& probe = probes_[seq];
  ++answers_;
  if (probe.answered_once) {
    ++duplicated_;
    return;
  }
  probe.answered_once = true;
  if (probe.fate == Fate::kLost) {
    ++late_;
    return;
  }
  const double rtt = Milliseconds(now - probe.sent_at);
  probe.fate = Fate::kAnswered;
  if (highest_answered_ && seq < *highest_answered_) ++reordered_;
  highest_answered_ = std::max(seq, highest_answered_.value_or(0));
  rtt_min_ = received_ == 0 ? rtt : std::min(rtt_min_, rtt);
  rtt_max_ = std::max(rtt_max_, rtt);
  rtt_sum_ += rtt;
  ++received_;
  if (last_rtt_) {
    jitter_sum_ += std::fabs(rtt - *last_rtt_);
    ++jitter_count_;
  }
  last_rtt_ = rtt;
  fresh_.push_back({seq, rtt});
}

void MediaStream::Expire(Clock::time_point now) {
  for (uint32_t seq = first_pending_; seq < probes_.size(); ++seq) {
    Probe& probe = probes_[seq];
    if (probe.fate != Fate::kPending) continue;
    if (now - probe.sent_at < settings_.wait) break;
    probe.fate = Fate::kLost;
    ++lost_;
    fresh_.push_back({seq, std::nullopt});
  }
  while (first_pending_ < probes_.size() && probes_[first_pending_].fate != Fate::kPending) {
    ++first_pending_;
  }
}

std::optional<MediaStream::Clock::time_point> MediaStream::NextExpiryAt() const {
  for (uint32_t seq = first_pending_; seq < probes_.size(); ++seq) {
    if (probes_[seq].fate == Fate::kPending) return probes_[seq].sent_at + settings_.wait;
  }
  return std::nullopt;
}

std::vector<MediaSample> MediaStream::TakeSamples() {
  std::vector<MediaSample> samples;
  samples.swap(fresh_);
  return samples;
}

MediaStatistics MediaStream::Statistics() const {
  MediaStatistics stats;
  stats.sent = static_cast<uint32_t>(probes_.size());
  stats.received = received_;
  stats.lost = lost_;
  stats.loss = stats.sent == 0 ? 0 : TwoDecimals(100.0 * lost_ / stats.sent);
  stats.reordered = reordered_;
  stats.duplicated = duplicated_;
  stats.late = late_;
  if (received_ > 0) {
    stats.rtt_min = TwoDecimals(rtt_min_);
    stats.rtt_avg = TwoDecimals(rtt_sum_ / received_);
    stats.rtt_max = TwoDecimals(rtt_max_);
  }
  if (jitter_count_ > 0) stats.jitter = TwoDecimals(jitter_sum_ / jitter_count_);
  return stats;
}

bool MediaStream::Done() const { return probes_.size() >= total_ && first_pending_ >= total_; }

}  // namespace host::linux_host::media

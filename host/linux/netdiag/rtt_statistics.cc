#include "netdiag/rtt_statistics.h"

#include <algorithm>
#include <cmath>

namespace host::linux_host::netdiag {

void RttStatistics::AddReply(double rtt_ms, const std::string& from) {
  AddReplier(from);
  ++received_;
  if (received_ == 1) {
    best_ = worst_ = rtt_ms;
  } else {
    best_ = std::min(best_, rtt_ms);
    worst_ = std::max(worst_, rtt_ms);
    last_jitter_ = std::fabs(rtt_ms - last_);
    worst_jitter_ = std::max(worst_jitter_, last_jitter_);
  }
  last_ = rtt_ms;
  const double previous_mean = mean_;
  mean_ += (rtt_ms - previous_mean) / received_;
  squared_deviations_ += (rtt_ms - previous_mean) * (rtt_ms - mean_);
}

void RttStatistics::AddReplier(const std::string& from) {
  if (from.empty() || std::find(repliers_.begin(), repliers_.end(), from) != repliers_.end()) {
    return;
  }
  repliers_.push_back(from);
}

double RttStatistics::LossPercent() const {
  if (sent_ == 0 || received_ >= sent_) return 0;
  return 100.0 * (sent_ - received_) / sent_;
}

double RttStatistics::StandardDeviation() const {
  if (received_ < 2) return 0;
  return std::sqrt(squared_deviations_ / (received_ - 1));
}

}  // namespace host::linux_host::netdiag

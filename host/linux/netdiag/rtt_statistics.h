// RttStatistics: the running figures of a series of probes, as mtr defines them: loss over the
// probes sent, best / worst / average round trip, the last and the worst jitter (the difference
// between two consecutive replies) and the sample standard deviation, plus every distinct
// replier in first-seen order.
//
// Thread-safety: a plain value; one thread at a time.
#ifndef HOST_LINUX_NETDIAG_RTT_STATISTICS_H_
#define HOST_LINUX_NETDIAG_RTT_STATISTICS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace host::linux_host::netdiag {

class RttStatistics {
 public:
  void AddSent() { ++sent_; }
  // One reply of `rtt_ms` from `from` (an empty address is not listed).
  void AddReply(double rtt_ms, const std::string& from);
  // A replier whose answer carries no round trip worth counting is still listed.
  void AddReplier(const std::string& from);

  uint32_t sent() const { return sent_; }
  uint32_t received() const { return received_; }
  // Percentage of the probes sent that got no reply; 0 before anything was sent.
  double LossPercent() const;
  double best() const { return best_; }                  // ms; 0 without replies
  double worst() const { return worst_; }                // ms
  double average() const { return mean_; }               // ms
  double last() const { return last_; }                  // ms
  double last_jitter() const { return last_jitter_; }    // ms
  double worst_jitter() const { return worst_jitter_; }  // ms
  // Sample standard deviation (n - 1); 0 with fewer than two replies.
  double StandardDeviation() const;
  const std::vector<std::string>& repliers() const { return repliers_; }

 private:
  uint32_t sent_ = 0;
  uint32_t received_ = 0;
  double best_ = 0;
  double worst_ = 0;
  double mean_ = 0;
  double squared_deviations_ = 0;  // Welford's running sum
  double last_ = 0;
  double last_jitter_ = 0;
  double worst_jitter_ = 0;
  std::vector<std::string> repliers_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_RTT_STATISTICS_H_

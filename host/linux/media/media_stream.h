// MediaStream: the plan and the tally of one media measurement, apart from sockets and timers.
// Probe i is due at start + i / rate exactly (never early, never two at once when the caller
// keeps up), `rate * duration` probes in all. A probe settles once: answered (its round trip
// counts), or lost when no answer came within `wait`. An answer after that counts as late, a
// second answer as duplicated, and an answer to a probe older than one answered before it as
// reordered; none of these changes a round trip already counted. Jitter is the mean absolute
// difference of consecutive round trips, in the order the answers arrived.
//
// Time comes in from the caller (steady clock), so the plan runs as well on a virtual clock.
// Thread-safety: a plain value; one thread at a time.
#ifndef HOST_LINUX_MEDIA_MEDIA_STREAM_H_
#define HOST_LINUX_MEDIA_MEDIA_STREAM_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "netdiag/media_probe.h"

namespace host::linux_host::media {

class MediaStream {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    int rate = 50;                                          // probes per second
    int duration = 5;                                       // seconds
    Clock::duration wait = std::chrono::milliseconds(750);  // for each answer
  };

  MediaStream(const Settings& settings, Clock::time_point start);

  // When the next probe is due; none once every probe is sent.
  std::optional<Clock::time_point> NextSendAt() const;
  // Takes the probe due at NextSendAt, sent at `now`: its sequence number.
  uint32_t TakeProbe(Clock::time_point now);
  // An answer to probe `seq` arrived at `now`; unknown sequence numbers are ignored.
  void OnAnswer(uint32_t seq, Clock::time_point now);
  // Settles as lost every probe whose wait has passed by `now`.
  void Expire(Clock::time_point now);
  // When the earliest unsettled probe's wait runs out; none without one.
  std::optional<Clock::time_point> NextExpiryAt() const;

  // The fates learnt since the last call, in the order they were learnt.
  std::vector<MediaSample> TakeSamples();
  MediaStatistics Statistics() const;
  // Anything answered at all, in time or late.
  bool AnyAnswer() const { return answers_ > 0; }
  // Every probe sent and settled.
  bool Done() const;
  uint32_t total() const { return total_; }

 private:
  enum class Fate : uint8_t { kPending, kAnswered, kLost };
  struct Probe {
    Clock::time_point sent_at;
    Fate fate = Fate::kPending;
    bool answered_once = false;
  };

  const Settings settings_;
  const Clock::time_point start_;
  const uint32_t total_;
  std::vector<Probe> probes_;   // by sequence number
  uint32_t first_pending_ = 0;  // no probe before it is pending
  std::vector<MediaSample> fresh_;
  uint32_t answers_ = 0;
  uint32_t received_ = 0;
  uint32_t lost_ = 0;
  uint32_t late_ = 0;
  uint32_t duplicated_ = 0;
  uint32_t reordered_ = 0;
  std::optional<uint32_t> highest_answered_;
  double rtt_min_ = 0;
  double rtt_max_ = 0;
  double rtt_sum_ = 0;
  std::optional<double> last_rtt_;
  double jitter_sum_ = 0;
  uint32_t jitter_count_ = 0;
};

}  // namespace host::linux_host::media

#endif  // HOST_LINUX_MEDIA_MEDIA_STREAM_H_

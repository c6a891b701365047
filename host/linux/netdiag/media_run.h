// MediaRun: one media-path run on the prober loop. It tries the endpoints in order; each try
// gets kAttemptWait to be answered at all (a UDP stream of binding requests, or a TURN
// allocation with its permission and a first payload back through the relay). The first try
// answered measures for the whole duration through the MediaStream plan, with a progress
// record once a second; the run ends with one report. A TURN try measures by sending to its
// own relayed address (Send indications), which needs no third machine, and gives the
// allocation back when it ends.
//
// Thread-safety: lives on the prober thread only; created, driven and destroyed there (or
// after the prober thread has ended). Destroying it gives a TURN allocation back, closes its
// socket and cancels its timer.
#ifndef HOST_LINUX_NETDIAG_MEDIA_RUN_H_
#define HOST_LINUX_NETDIAG_MEDIA_RUN_H_

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "media/media_stream.h"
#include "media/turn_session.h"
#include "netdiag/media_connection.h"
#include "netdiag/media_probe.h"
#include "netdiag/name_resolver.h"
#include "netdiag/prober_loop.h"

namespace host::linux_host::netdiag {

// The one way records of a media run reach the probe's callback; closing it is how Stop keeps
// its promise (as RunChannel does for sniffers). Any thread.
class MediaRunChannel {
 public:
  explicit MediaRunChannel(MediaProbeCallback callback) : callback_(std::move(callback)) {}
  void Deliver(const MediaProbeRecord& record) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!closed_) callback_(record);
  }
  void Close() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    closed_ = true;
  }

 private:
  std::recursive_mutex mutex_;
  const MediaProbeCallback callback_;
  bool closed_ = false;  // guarded by mutex_
};

class MediaRun {
 public:
  static constexpr std::chrono::seconds kAttemptWait{3};
  static constexpr std::chrono::milliseconds kProbeWait{750};
  static constexpr std::chrono::milliseconds kRetransmit{500};
  // Looks `host` up; `done` runs later on the prober thread, only while the run is alive.
  using Resolve =
      std::function<void(const std::string& host, std::function<void(const Resolution&)> done)>;

  MediaRun(ProberLoop& loop, MediaProbeSettings settings, std::shared_ptr<MediaRunChannel> channel,
           Resolve resolve, std::function<void()> on_done);
  ~MediaRun();
  MediaRun(const MediaRun&) = delete;
  MediaRun& operator=(const MediaRun&) = delete;

  void Start();

 private:
  enum class Phase { kIdle, kResolving, kConnecting, kAllocating, kMeasuring, kEnded };

  const MediaEndpoint& endpoint() const { return settings_.endpoints[index_]; }
  bool IsTurn() const { return endpoint().transport != MediaTransport::kUdp; }
  void TryNext();
  void OnResolved(const Resolution& resolution);
  void OnOpen();
  void BeginMeasuring();
  void OnFrame(const uint8_t* data, size_t size, SteadyTime at);
  void OnTurnFrame(const uint8_t* data, size_t size, SteadyTime at);
  void OnStunFrame(const uint8_t* data, size_t size, SteadyTime at);
  void OnTimer();
  void SendProbe(uint32_t seq);
  MediaProbeRecord Figures(MediaProbeRecord::Kind kind);
  void Progress();
  void EndAttemptAnswered();
  void EndAttempt(MediaAttempt attempt);
  void Report();
  // Gives a TURN allocation back and closes the connection of the try.
  void Retire();
  void Schedule(SteadyTime at);
  MediaAttempt Attempt(MediaOutcome outcome, MediaFailure reason, std::string detail) const;
  std::string ServerText() const;
  std::vector<uint8_t> ProbePayload(uint32_t seq) const;
  std::optional<uint32_t> SeqOfPayload(const uint8_t* data, size_t size) const;
  void Deliver(const MediaProbeRecord& record) { channel_->Deliver(record); }

  ProberLoop& loop_;
  const MediaProbeSettings settings_;
  const std::shared_ptr<MediaRunChannel> channel_;
  const Resolve resolve_;
  const std::function<void()> on_done_;
  const std::array<uint8_t, 8> token_;  // tells our probes from anything else
  size_t index_ = 0;                    // the endpoint being tried
  Phase phase_ = Phase::kIdle;
  uint64_t attempt_id_ = 0;  // a resolution for an older try is dropped
  std::optional<IpAddress> address_;
  std::unique_ptr<MediaConnection> connection_;
  std::vector<std::unique_ptr<MediaConnection>> retired_;  // closed; one per try at most
  std::vector<uint8_t> last_request_;                      // sent again as it was when UDP loses it
  std::optional<media::TurnSession> turn_;
  std::optional<media::MediaStream> stream_;
  SteadyTime attempt_deadline_;
  SteadyTime next_retransmit_;
  SteadyTime next_progress_;
  bool answered_ = false;  // the try in progress got media back
  std::optional<media::StunAddress> mapped_;
  std::vector<MediaAttempt> attempts_;
  ProberLoop::TimerId timer_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_MEDIA_RUN_H_

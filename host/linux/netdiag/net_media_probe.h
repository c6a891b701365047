// NetMediaProbe: the IMediaProbe the library hands out. It checks the settings, hands one run
// to the engine when started, and ends it on Stop or Release. Records come on the prober
// thread.
//
// IMPORTANT: Thread-safety: driven from one thread at a time, as the contract says; Stop and
// Release are also safe from inside the callback and after the engine has shut down.
#ifndef HOST_LINUX_NETDIAG_NET_MEDIA_PROBE_H_
#define HOST_LINUX_NETDIAG_NET_MEDIA_PROBE_H_

#include <memory>

#include "netdiag/media_run.h"
#include "netdiag/probe_engine.h"

namespace host::linux_host::netdiag {

class NetMediaProbe final : public IMediaProbe {
 public:
  static constexpr int32_t kMinSize = 20;  // a bare STUN header
  static constexpr int32_t kMaxSize = 1200;

  explicit NetMediaProbe(std::weak_ptr<ProbeEngine> engine) : engine_(std::move(engine)) {}
  NetMediaProbe(const NetMediaProbe&) = delete;
  NetMediaProbe& operator=(const NetMediaProbe&) = delete;

  bool Start(const MediaProbeSettings& settings, MediaProbeCallback callback) override;
  void Stop() override;
  void Release() override;

  // Whether the library can take `settings`.
  static bool Acceptable(const MediaProbeSettings& settings);

 private:
  ~NetMediaProbe() = default;

  const std::weak_ptr<ProbeEngine> engine_;
  std::shared_ptr<MediaRunChannel> channel_;  // set when started
  uint64_t run_id_ = 0;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_NET_MEDIA_PROBE_H_

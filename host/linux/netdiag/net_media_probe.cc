#include "netdiag/net_media_probe.h"

namespace host::linux_host::netdiag {

bool NetMediaProbe::Acceptable(const MediaProbeSettings& settings) {
  if (settings.endpoints.empty() || settings.rate < 1 || settings.rate > 100 ||
      settings.duration < 1 || settings.duration > 60 || settings.size < kMinSize ||
      settings.size > kMaxSize) {
    return false;
  }
  for (const MediaEndpoint& endpoint : settings.endpoints) {
    if (endpoint.host.empty() || endpoint.port == 0) return false;
  }
  return true;
}

bool NetMediaProbe::Start(const MediaProbeSettings& settings, MediaProbeCallback callback) {
  if (channel_ != nullptr || callback == nullptr || !Acceptable(settings)) return false;
  std::shared_ptr<ProbeEngine> engine = engine_.lock();
  if (engine == nullptr) return false;
  channel_ = std::make_shared<MediaRunChannel>(std::move(callback));
  run_id_ = engine->NewRunId();
  if (!engine->StartMediaRun(run_id_, settings, channel_)) {
    run_id_ = 0;
    return false;
  }
  return true;
}

void NetMediaProbe::Stop() {
  if (channel_ != nullptr) channel_->Close();
  if (run_id_ == 0) return;
  if (std::shared_ptr<ProbeEngine> engine = engine_.lock()) engine->StopRun(run_id_);
  run_id_ = 0;
}

void NetMediaProbe::Release() {
  Stop();
  delete this;
}

}  // namespace host::linux_host::netdiag

#include "netdiag/probe_engine.h"

#include <future>

#include "netdiag/mtr_run.h"
#include "netdiag/ping_run.h"
#include "netdiag/trace_run.h"

namespace host::linux_host::netdiag {

ProbeEngine::~ProbeEngine() {
  Shutdown();
  runs_.clear();
  media_runs_.clear();
}

bool ProbeEngine::StartRun(uint64_t id, const RunSettings& settings, const ProbeTarget& target,
                           std::shared_ptr<RunChannel> channel) {
  const bool posted = loop_.Post([this, id, settings, target, channel] {
    std::unique_ptr<ProbeRun> run = MakeRun(id, settings, channel);
    ProbeRun* started = run.get();
    runs_[id] = std::move(run);
    ++live_runs_;
    if (target.literal)
      started->Start(NameResolver::ForLiteral(*target.literal, settings.ip_type), "");
  });
  if (!posted) return false;
  if (target.literal) return true;
  const std::string name = target.host;
  resolver_.Resolve(name, settings.ip_type, settings.use_cares,
                    [this, id, name](const Resolution& resolution) {
                      loop_.Post([this, id, name, resolution] {
                        const auto run = runs_.find(id);
                        if (run != runs_.end()) run->second->Start(resolution, name);
                      });
                    });
  return true;
}

bool ProbeEngine::StartMediaRun(uint64_t id, const MediaProbeSettings& settings,
                                std::shared_ptr<MediaRunChannel> channel) {
  return loop_.Post([this, id, settings, channel] {
    // The run ends inside one of its own calls; it is destroyed on the next turn of the loop.
    auto on_done = [this, id] { loop_.Post([this, id] { Forget(id); }); };
    auto run = std::make_unique<MediaRun>(loop_, settings, channel, MediaResolver(id), on_done);
    MediaRun* started = run.get();
    media_runs_[id] = std::move(run);
    ++live_runs_;
    started->Start();
  });
}

MediaRun::Resolve ProbeEngine::MediaResolver(uint64_t id) {
  return [this, id](const std::string& host, std::function<void(const Resolution&)> done) {
    auto on_loop = [this, id, done](const Resolution& resolution) {
      loop_.Post([this, id, done, resolution] {
        if (media_runs_.count(id) != 0) done(resolution);
      });
    };
    if (std::optional<IpAddress> literal = IpAddress::FromText(host)) {
      on_loop(NameResolver::ForLiteral(*literal, 0));
    } else if (!resolver_.Resolve(host, 0, false, on_loop)) {
      Resolution refused;
      refused.error_text = "the resolver is shut down";
      on_loop(refused);
    }
  };
}

void ProbeEngine::StopRun(uint64_t id) {
  loop_.Post([this, id] { Forget(id); });
}

void ProbeEngine::Flush() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> flushed = done->get_future();
  if (loop_.Post([done] { done->set_value(); })) flushed.wait();
}

void ProbeEngine::Shutdown() {
  resolver_.Shutdown();
  loop_.Shutdown();
}

void ProbeEngine::Forget(uint64_t id) {
  if (runs_.erase(id) > 0 || media_runs_.erase(id) > 0) --live_runs_;
}

std::unique_ptr<ProbeRun> ProbeEngine::MakeRun(uint64_t id, const RunSettings& settings,
                                               std::shared_ptr<RunChannel> channel) {
  // The run ends inside one of its own calls; it is destroyed on the next turn of the loop.
  auto on_done = [this, id] { loop_.Post([this, id] { Forget(id); }); };
  switch (settings.mode) {
    case kSnifferModeMtr:
      return std::make_unique<MtrRun>(loop_, resolver_, std::move(channel), settings, on_done);
    case kSnifferModeTraceroute:
      return std::make_unique<TraceRun>(loop_, resolver_, std::move(channel), settings, on_done);
    default:
      return std::make_unique<PingRun>(loop_, resolver_, std::move(channel), settings, on_done);
  }
}

}  // namespace host::linux_host::netdiag

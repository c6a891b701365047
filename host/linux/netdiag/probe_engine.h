// ProbeEngine: the prober thread, the resolver thread and the runs living on the former. A
// sniffer hands it a run when scheduled and takes it back when stopped; names are looked up on
// the resolver's thread and the run starts on the prober thread once the address is known.
//
// IMPORTANT: Thread-safety: StartRun, StopRun and Shutdown from any thread except the prober
// thread's own for Shutdown. Runs still alive at Shutdown end without a further record; their
// sockets and timers go with the engine.
#ifndef HOST_LINUX_NETDIAG_PROBE_ENGINE_H_
#define HOST_LINUX_NETDIAG_PROBE_ENGINE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "netdiag/media_run.h"
#include "netdiag/name_resolver.h"
#include "netdiag/probe_run.h"
#include "netdiag/probe_target.h"
#include "netdiag/prober_loop.h"
#include "netdiag/run_channel.h"

namespace host::linux_host::netdiag {

class ProbeEngine {
 public:
  // `resolv_conf`: the name servers of c-ares lookups; the system's when empty.
  explicit ProbeEngine(std::string resolv_conf = "") : resolver_(std::move(resolv_conf)) {}
  ~ProbeEngine();
  ProbeEngine(const ProbeEngine&) = delete;
  ProbeEngine& operator=(const ProbeEngine&) = delete;

  // A fresh run id, never 0.
  uint64_t NewRunId() { return next_id_++; }
  // Starts run `id` of `settings.mode` against `target`, reporting through `channel`; false once
  // the engine is shut down. Whatever the caller wrote before is visible to the run's callbacks.
  bool StartRun(uint64_t id, const RunSettings& settings, const ProbeTarget& target,
                std::shared_ptr<RunChannel> channel);
  // Starts media-path run `id`; false once the engine is shut down.
  bool StartMediaRun(uint64_t id, const MediaProbeSettings& settings,
                     std::shared_ptr<MediaRunChannel> channel);
  // Ends the run (if still alive) on the prober thread.
  void StopRun(uint64_t id);
  // Joins both threads; later calls of StartRun answer 0.
  void Shutdown();
  // Returns once the work posted to the prober thread so far has run (at once after Shutdown).
  // Not from the prober thread.
  void Flush();
  // Runs alive on the prober thread; safe from any thread.
  size_t live_runs() const { return live_runs_.load(); }

 private:
  std::unique_ptr<ProbeRun> MakeRun(uint64_t id, const RunSettings& settings,
                                    std::shared_ptr<RunChannel> channel);
  void Forget(uint64_t id);
  MediaRun::Resolve MediaResolver(uint64_t id);

  ProberLoop loop_;
  NameResolver resolver_;
  std::atomic<uint64_t> next_id_{1};
  std::atomic<size_t> live_runs_{0};
  std::map<uint64_t, std::unique_ptr<ProbeRun>> runs_;        // prober thread only
  std::map<uint64_t, std::unique_ptr<MediaRun>> media_runs_;  // prober thread only
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBE_ENGINE_H_

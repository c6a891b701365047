// ProbeRun: what every mode shares. A run opens its transport (ICMP, TCP or UDP probes) when
// its target is known,
// reports the two ends (state 1), sends probes through SendProbe and learns exactly one outcome
// per probe (a reply, an ICMP error quoting it, no reply within the wait, or a failed send),
// and ends with Finish. Modes say what to send and what to report.
//
// Thread-safety: lives on the prober thread only; created, driven and destroyed there (or after
// the prober thread has ended). Destroying a run closes its socket and cancels its timers.
#ifndef HOST_LINUX_NETDIAG_PROBE_RUN_H_
#define HOST_LINUX_NETDIAG_PROBE_RUN_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "netdiag/hop_names.h"
#include "netdiag/icmp_socket.h"
#include "netdiag/name_resolver.h"
#include "netdiag/probe_answer.h"
#include "netdiag/probe_outcome.h"
#include "netdiag/probe_transport.h"
#include "netdiag/prober_loop.h"
#include "netdiag/run_channel.h"

namespace host::linux_host::netdiag {

// What the sniffer's setters chose.
struct RunSettings {
  uint32_t mode = 0;                         // SnifferMode
  int ip_type = 0;                           // 0, 4 or 6
  std::chrono::seconds consist_time{60};     // how long ping and mtr run
  std::chrono::milliseconds interval{1000};  // between echoes (ping) or rounds (mtr)
  bool use_cares = false;                    // resolve names with c-ares
  int ping_times = 0;            // echoes (ping) or rounds (mtr) when positive, else from the time
  bool only_statistics = false;  // ping: one summary record instead of one per echo
  int max_hops = 30;             // tr and mtr
  std::chrono::milliseconds wait{2000};    // how long a probe waits for its answer
  uint32_t protocol = kProbeProtocolIcmp;  // ProbeProtocol
  uint16_t port = 0;                       // destination port of tcp and udp probes
  bool names = true;                       // tr and mtr: reverse names of the hops
};

class ProbeRun {
 public:
  // `on_done` is called once, from inside the run, when it has delivered its last record; the
  // owner destroys the run later, not from inside that call.
  // `resolver` looks the hops' names up (tr and mtr); it outlives the run.
  ProbeRun(ProberLoop& loop, NameResolver& resolver, std::shared_ptr<RunChannel> channel,
           RunSettings settings, std::function<void()> on_done);
  virtual ~ProbeRun();
  ProbeRun(const ProbeRun&) = delete;
  ProbeRun& operator=(const ProbeRun&) = delete;

  // Begins probing `resolution`'s address (`domain`: the name asked for, empty for a literal),
  // or reports the resolver's error and ends.
  void Start(const Resolution& resolution, const std::string& domain);

 protected:
  struct Probe {
    uint16_t sequence = 0;
    int ttl = 0;  // TTL / hop limit sent with
    std::chrono::system_clock::time_point sent_at;
  };
  using Outcome = ProbeOutcome;

  virtual void Begin() = 0;
  // Exactly once per probe sent, never from inside SendProbe.
  virtual void OnOutcome(const Probe& probe, const Outcome& outcome) = 0;
  // A hop's name arrived (see hop_names()).
  virtual void OnNameArrived() {}

  // Answers the probe's sequence number, which its outcome carries.
  uint16_t SendProbe(int ttl);
  // Lets each outstanding probe stop waiting at `deadline_of(probe)` when that comes before the
  // end of its wait; a deadline already past settles it as lost on the next turn of the loop.
  void ShortenWaits(
      const std::function<std::optional<std::chrono::system_clock::time_point>(const Probe&)>&
          deadline_of);
  // Runs `fn` on the prober thread after `delay`, unless the run is gone by then; answers the
  // timer's key.
  uint64_t After(std::chrono::nanoseconds delay, std::function<void()> fn);
  void Deliver(const PacketSniffResult& record);
  // Delivers the end record (kSniffStateFinished or kSniffStateStopped) and gives the run up.
  void Finish(uint32_t end_state);
  // A state-3 record, then the end of the run.
  void Fail(SniffError error, const std::string& text);

  const RunSettings& settings() const { return settings_; }
  // The hops' names of a tr or mtr run with names on; null otherwise.
  HopNames* hop_names() { return names_.get(); }
  size_t outstanding() const { return outstanding_.size(); }
  bool finished() const { return finished_; }
  // Probes a run of ping or mtr makes: the set count, or one per interval for the time.
  int ProbeCount() const;

 private:
  struct Pending {
    Probe probe;
    uint64_t timer = 0;                     // key of the wait's timer
    ProberLoop::Clock::time_point ends_at;  // when that timer settles the probe as lost
    ProbeOutcome lost;                      // what it settles it with
  };
  void Wait(uint16_t sequence, Pending& pending, ProberLoop::Clock::time_point until);
  void OnAnswer(const ProbeAnswer& answer);
  void Settle(uint16_t sequence, const Outcome& outcome);
  void ReportEnds(const std::string& domain);

  ProberLoop& loop_;
  NameResolver& resolver_;
  const std::shared_ptr<RunChannel> channel_;
  const RunSettings settings_;
  const std::function<void()> on_done_;
  std::unique_ptr<ProbeTransport> transport_;
  std::unique_ptr<HopNames> names_;
  IpAddress target_;
  std::string target_text_;
  uint16_t next_sequence_ = 1;
  std::map<uint16_t, Pending> outstanding_;
  std::map<uint64_t, ProberLoop::TimerId> timers_;
  uint64_t next_timer_ = 1;
  bool finished_ = false;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBE_RUN_H_

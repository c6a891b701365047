// NetSniffer: the INetSniffer the library hands out. It collects the settings, hands one run to
// the engine when scheduled, and ends it on Stop or Release. Records come on the prober thread.
//
// Error codes of GetErrorCode: kSnifferError* below.
//
// IMPORTANT: Thread-safety: driven from one thread at a time, as the contract says; Stop and
// Release are also safe from inside the callback and after the engine has shut down. No record
// reaches the callback once Stop has returned.
#ifndef HOST_LINUX_NETDIAG_NET_SNIFFER_H_
#define HOST_LINUX_NETDIAG_NET_SNIFFER_H_

#include <memory>
#include <optional>

#include "netdiag/probe_engine.h"

namespace host::linux_host::netdiag {

enum SnifferError : int32_t {
  kSnifferErrorNone = 0,
  kSnifferErrorInvalidValue = 1,      // a setter got a value it cannot take
  kSnifferErrorAlreadyScheduled = 2,  // settings are fixed once the run is scheduled
  kSnifferErrorNotReady = 3,          // ScheduleCheck without a target or a callback
  kSnifferErrorShutDown = 4,          // the library is gone
};

class NetSniffer final : public INetSniffer {
 public:
  NetSniffer(uint32_t mode, std::weak_ptr<ProbeEngine> engine);
  NetSniffer(const NetSniffer&) = delete;
  NetSniffer& operator=(const NetSniffer&) = delete;

  uint32_t GetWorkingMode() const override { return settings_.mode; }
  bool ScheduleCheck() override;
  void Stop() override;
  void Release() override;
  bool SetTargetURL(const std::string& url) override;
  bool SetCallback(SnifferCallback callback) override;
  bool SetIpType(int32_t ip_type) override;
  bool SetConsistTime(int32_t seconds) override;
  bool SetProbeIntervalMs(int32_t interval_ms) override;
  bool SetUseCares(bool use_cares) override;
  bool SetPingTimes(int32_t times) override;
  bool SetOnlyStatics(bool only_statistics) override;
  bool SetMaxHops(int32_t hops) override;
  int32_t GetErrorCode() const override { return error_code_; }
  bool SetProbeProtocol(uint32_t protocol, uint16_t port) override;
  bool SetReverseNames(bool names) override;

 private:
  ~NetSniffer();
  // Whether a setter may still change something; sets the error code when not.
  bool Settable();
  // Stores `valid` as the answer of a setter, setting the error code when false.
  bool Check(bool valid);

  const std::weak_ptr<ProbeEngine> engine_;
  RunSettings settings_;
  std::optional<ProbeTarget> target_;
  SnifferCallback callback_;
  std::shared_ptr<RunChannel> channel_;  // set when scheduled
  uint64_t run_id_ = 0;
  int32_t error_code_ = kSnifferErrorNone;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_NET_SNIFFER_H_

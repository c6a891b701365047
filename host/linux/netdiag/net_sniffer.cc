#include "netdiag/net_sniffer.h"

#include <algorithm>
#include <chrono>

namespace host::linux_host::netdiag {
namespace {

constexpr std::chrono::seconds kMaxConsistTime = std::chrono::hours(24);
constexpr std::chrono::milliseconds kMinInterval(10);
constexpr std::chrono::milliseconds kMaxInterval = std::chrono::minutes(1);
constexpr int32_t kMaxPingTimes = 100000;
constexpr int32_t kMaxHops = 255;

// A probe waits two intervals for its answer, within bounds: long enough for any path worth
// measuring, short enough that a quick mtr or ping is not held up by every lost probe.
std::chrono::milliseconds WaitFor(std::chrono::milliseconds interval) {
  return std::clamp(2 * interval, std::chrono::milliseconds(100), std::chrono::milliseconds(2000));
}

}  // namespace

NetSniffer::NetSniffer(uint32_t mode, std::weak_ptr<ProbeEngine> engine)
    : engine_(std::move(engine)) {
  settings_.mode = mode;
}

NetSniffer::~NetSniffer() = default;

bool NetSniffer::Settable() {
  if (channel_ == nullptr) return true;
  error_code_ = kSnifferErrorAlreadyScheduled;
  return false;
}

bool NetSniffer::Check(bool valid) {
  if (!valid) error_code_ = kSnifferErrorInvalidValue;
  return valid;
}

bool NetSniffer::SetTargetURL(const std::string& url) {
  if (!Settable()) return false;
  std::optional<ProbeTarget> target = ProbeTarget::Parse(url);
  if (!Check(target.has_value())) return false;
  target_ = std::move(target);
  return true;
}

bool NetSniffer::SetCallback(SnifferCallback callback) {
  if (!Settable() || !Check(callback != nullptr)) return false;
  callback_ = std::move(callback);
  return true;
}

bool NetSniffer::SetIpType(int32_t ip_type) {
  if (!Settable() || !Check(ip_type == 0 || ip_type == 4 || ip_type == 6)) return false;
  settings_.ip_type = ip_type;
  return true;
}

bool NetSniffer::SetConsistTime(int32_t seconds) {
  const std::chrono::seconds time(seconds);
  if (!Settable() || !Check(time.count() > 0 && time <= kMaxConsistTime)) return false;
  settings_.consist_time = time;
  return true;
}

bool NetSniffer::SetProbeIntervalMs(int32_t interval_ms) {
  const std::chrono::milliseconds interval(interval_ms);
  if (!Settable() || !Check(interval >= kMinInterval && interval <= kMaxInterval)) return false;
  settings_.interval = interval;
  return true;
}

bool NetSniffer::SetUseCares(bool use_cares) {
  if (!Settable()) return false;
  settings_.use_cares = use_cares;
  return true;
}

bool NetSniffer::SetPingTimes(int32_t times) {
  if (!Settable() || !Check(times > 0 && times <= kMaxPingTimes)) return false;
  settings_.ping_times = times;
  return true;
}

bool NetSniffer::SetOnlyStatics(bool only_statistics) {
  if (!Settable()) return false;
  settings_.only_statistics = only_statistics;
  return true;
}

bool NetSniffer::SetMaxHops(int32_t hops) {
  if (!Settable() || !Check(hops > 0 && hops <= kMaxHops)) return false;
  settings_.max_hops = hops;
  return true;
}

bool NetSniffer::SetProbeProtocol(uint32_t protocol, uint16_t port) {
  const bool with_port = protocol == kProbeProtocolTcp || protocol == kProbeProtocolUdp;
  if (!Settable() || !Check(protocol == kProbeProtocolIcmp || (with_port && port != 0))) {
    return false;
  }
  settings_.protocol = protocol;
  settings_.port = with_port ? port : 0;
  return true;
}

bool NetSniffer::SetReverseNames(bool names) {
  if (!Settable()) return false;
  settings_.names = names;
  return true;
}

bool NetSniffer::ScheduleCheck() {
  if (!Settable()) return false;
  if (!target_ || callback_ == nullptr) {
    error_code_ = kSnifferErrorNotReady;
    return false;
  }
  settings_.wait = WaitFor(settings_.interval);
  std::shared_ptr<ProbeEngine> engine = engine_.lock();
  if (engine == nullptr) {
    error_code_ = kSnifferErrorShutDown;
    return false;
  }
  // Both are set before the run exists: its first callback may already call Stop.
  channel_ = std::make_shared<RunChannel>(callback_);
  run_id_ = engine->NewRunId();
  if (!engine->StartRun(run_id_, settings_, *target_, channel_)) {
    channel_.reset();
    run_id_ = 0;
    error_code_ = kSnifferErrorShutDown;
    return false;
  }
  return true;
}

void NetSniffer::Stop() {
  if (channel_ != nullptr) channel_->Close();
  if (run_id_ == 0) return;
  if (std::shared_ptr<ProbeEngine> engine = engine_.lock()) engine->StopRun(run_id_);
  run_id_ = 0;
}

void NetSniffer::Release() {
  Stop();
  delete this;
}

}  // namespace host::linux_host::netdiag

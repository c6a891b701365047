/*
 * Implements a scriptable network-diagnostic library for tests. The library copies its sniffer
 * script into each sniffer it creates, so later changes reach only later sniffers, while name
 * lookups read the scripted records when they start. Every sniffer setter goes through Accept,
 * which stores an error code on refusal, and ScheduleCheck then hands the records over in the
 * chosen delivery mode. Posted main-thread tasks check a stop flag before delivering.
 */
#include "scriptable_net_diagnostic.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "korvotask/korvo_task.h"

namespace host::testing {
namespace {

// The Linux library's bounds of the sniffer's settings.
constexpr int32_t kMaxConsistTimeS = 24 * 3600;
constexpr int32_t kMinIntervalMs = 10;
constexpr int32_t kMaxIntervalMs = 60 * 1000;
constexpr int32_t kMaxPingTimes = 100000;
constexpr int32_t kMaxHops = 255;
constexpr size_t kMaxNameLength = 253;

// Casting to unsigned char keeps std::isalnum defined for bytes above 127.
bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

bool IsAddress(const std::string& host) {
  in6_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// The host part of `url` as the Linux library finds it: after a scheme, inside brackets (which
// only a port or path may follow), or before the port, path, query or fragment; nullopt when
// the brackets are broken.
std::optional<std::string> HostOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const std::string text = scheme == std::string::npos ? url : url.substr(scheme + 3);
  // Example: "[::1]:80/x" gives "::1", while "[::1]x" is refused because only ':' or '/' may
  // follow the bracket; "[]" gives an empty host.
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < text.size() && text[close + 1] != ':' && text[close + 1] != '/') {
      return std::nullopt;
    }
    return text.substr(1, close - 1);
  }
  // Example: "host.test:8080/path?q" keeps "host.test:8080" here and loses the port below; a url
  // with no '/', '?' or '#' keeps its whole text.
  const std::string authority = text.substr(0, text.find_first_of("/?#"));
  // Two colons or more make an IPv6 literal, which has no room for a port without brackets.
  if (std::count(authority.begin(), authority.end(), ':') >= 2) return authority;
  return authority.substr(0, authority.find(':'));
}

// A host name of name characters or an address literal, of at most a DNS name's length.
bool IsProbeTarget(const std::string& url) {
  const std::optional<std::string> host = HostOf(url);
  // Broken brackets, an empty host and one over 253 characters are refused before any character is
  // looked at.
  if (!host || host->empty() || host->size() > kMaxNameLength) return false;
  if (IsAddress(*host)) return true;
  return std::all_of(host->begin(), host->end(), IsNameCharacter);
}

}  // namespace

ScriptableSniffer::ScriptableSniffer(uint32_t mode, std::vector<PacketSniffResult> records,
                                     Delivery delivery, std::string failing_call,
                                     std::optional<PacketSniffResult> record_on_stop)
    : mode_(mode),
      records_(std::move(records)),
      delivery_(delivery),
      failingCall_(std::move(failing_call)),
      recordOnStop_(std::move(record_on_stop)) {}

// Setting the flag first lets the own thread stop between records, so the join waits for at most
// the record being delivered.
ScriptableSniffer::~ScriptableSniffer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool ScriptableSniffer::Refuse(int32_t error_code) {
  error_code_ = error_code;
  return false;
}

bool ScriptableSniffer::Accept(const char* call, bool valid) {
  // Order matters: a scheduled sniffer reports kAlreadyScheduled even for an invalid value, and
  // the scripted failure only hits a call whose value is valid.
  if (scheduled_) return Refuse(kAlreadyScheduled);
  if (!valid) return Refuse(kInvalidValue);
  if (failingCall_ == call) return Refuse(kScriptedError);
  return true;
}

bool ScriptableSniffer::SetTargetURL(const std::string& url) {
  if (!Accept("SetTargetURL", IsProbeTarget(url))) return false;
  settings_.target_url = url;
  return true;
}

bool ScriptableSniffer::SetCallback(SnifferCallback callback) {
  if (!Accept("SetCallback", callback != nullptr)) return false;
  callback_ = std::move(callback);
  return true;
}

bool ScriptableSniffer::SetIpType(int32_t ip_type) {
  if (!Accept("SetIpType", ip_type == 0 || ip_type == 4 || ip_type == 6)) return false;
  settings_.ip_type = ip_type;
  return true;
}

bool ScriptableSniffer::SetConsistTime(int32_t seconds) {
  if (!Accept("SetConsistTime", seconds > 0 && seconds <= kMaxConsistTimeS)) return false;
  settings_.consist_time = seconds;
  return true;
}

bool ScriptableSniffer::SetProbeIntervalMs(int32_t interval_ms) {
  return Accept("SetProbeIntervalMs",
                interval_ms >= kMinIntervalMs && interval_ms <= kMaxIntervalMs);
}

bool ScriptableSniffer::SetUseCares(bool use_cares) {
  if (!Accept("SetUseCares", true)) return false;
  settings_.use_cares = use_cares;
  return true;
}

bool ScriptableSniffer::SetPingTimes(int32_t times) {
  if (!Accept("SetPingTimes", times > 0 && times <= kMaxPingTimes)) return false;
  settings_.ping_times = times;
  return true;
}

bool ScriptableSniffer::SetOnlyStatics(bool only_statistics) {
  if (!Accept("SetOnlyStatics", true)) return false;
  settings_.only_statistics = only_statistics;
  return true;
}

bool ScriptableSniffer::SetMaxHops(int32_t hops) {
  return Accept("SetMaxHops", hops > 0 && hops <= kMaxHops);
}

bool ScriptableSniffer::SetProbeProtocol(uint32_t protocol, uint16_t port) {
  // Only TCP and UDP need a nonzero port; ICMP takes any port and stores 0, and any other protocol
  // is refused. Example: TCP with port 0 fails, ICMP with port 443 stores port 0.
  const bool with_port = protocol == kProbeProtocolTcp || protocol == kProbeProtocolUdp;
  if (!Accept("SetProbeProtocol", protocol == kProbeProtocolIcmp || (with_port && port != 0))) {
    return false;
  }
  settings_.protocol = protocol;
  settings_.port = with_port ? port : 0;
  return true;
}

bool ScriptableSniffer::SetReverseNames(bool names) {
  if (!Accept("SetReverseNames", true)) return false;
  settings_.names = names;
  return true;
}

bool ScriptableSniffer::ScheduleCheck() {
  if (scheduled_) return Refuse(kAlreadyScheduled);
  // Readiness is checked before the scripted failure, so a sniffer without target or callback
  // reports kNotReady even when ScheduleCheck is the failing call.
  if (settings_.target_url.empty() || callback_ == nullptr) return Refuse(kNotReady);
  if (failingCall_ == "ScheduleCheck") return Refuse(kScriptedError);
  // Set before any delivery, so a setter or ScheduleCheck called from inside a synchronous
  // callback is already refused.
  scheduled_ = true;
  switch (delivery_) {
    case Delivery::kSynchronous:
      for (const PacketSniffResult& record : records_) Deliver(&record);
      break;
    case Delivery::kScheduled:
      for (size_t i = 0; i < records_.size(); ++i) {
        // Each task captures the index rather than the record and checks stopping_ when it runs,
        // so a Stop before the scheduler runs drops the remaining records.
        PostTaskToMainThread(
            CreateKorvoTask(korvotask::TaskAttr("ScriptableSnifferRecord", {}), [this, i] {
              if (!stopping_) Deliver(&records_[i]);
            }));
      }
      break;
    case Delivery::kOnOwnThread:
      thread_ = std::thread([this] { RunOwnThread(); });
      break;
    case Delivery::kManual:
      break;
  }
  return true;
}

void ScriptableSniffer::RunOwnThread() {
  for (const PacketSniffResult& record : records_) {
    if (stopping_) break;
    Deliver(&record);
  }
  own_thread_done_ = true;
}

void ScriptableSniffer::Stop() {
  ++stop_count_;
  stopping_ = true;
  // A thread cannot join itself, so a Stop from a callback on the own thread only sets the flag
  // and lets the loop end.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  // Coming after the join, this record follows every record the own thread delivered when Stop is
  // called from another thread; each Stop call delivers it again.
  if (recordOnStop_.has_value()) Deliver(&*recordOnStop_);
}

void ScriptableSniffer::Deliver(const PacketSniffResult* record) {
  if (callback_) callback_(record);
}

// Returns once the loop has ended, whether by delivering every record or by Stop; without an own
// thread it returns at once.
void ScriptableSniffer::WaitUntilDelivered() {
  if (thread_.joinable()) thread_.join();
}

bool ScriptableNetDiagnostic::GetNetworkInfo(bool ipv4_only, NetworkInfoResult* result) {
  network_info_queries_.push_back(ipv4_only);
  if (!network_info_ok_ || result == nullptr) return false;
  *result = network_info_;
  if (ipv4_only) {
    for (AdapterRecord& adapter : result->adapters) adapter.ipv6.clear();
  }
  return true;
}

uint32_t ScriptableNetDiagnostic::GetSniffer(uint32_t working_mode, INetSniffer** sniffer) {
  if (sniffer == nullptr) return kNetDiagUnavailable;
  // Checked after the null pointer and before the scripted error, so a scripted error never hides
  // an invalid mode.
  if (working_mode < kSnifferModeMtr || working_mode > kSnifferModePing) {
    return kNetDiagInvalidMode;
  }
  if (sniffer_error_ != kNetDiagOk) return sniffer_error_;
  sniffers_.push_back(std::make_unique<ScriptableSniffer>(working_mode, records_, delivery_,
                                                          failing_call_, record_on_stop_));
  *sniffer = sniffers_.back().get();
  return kNetDiagOk;
}

uint32_t ScriptableNetDiagnostic::GetMediaProbe(IMediaProbe** probe) {
  if (probe == nullptr) return kNetDiagUnavailable;
  media_probes_.push_back(std::make_unique<ScriptableMediaProbe>());
  *probe = media_probes_.back().get();
  return kNetDiagOk;
}

bool ScriptableMediaProbe::Start(const MediaProbeSettings& started, MediaProbeCallback callback) {
  if (settings || callback == nullptr || started.endpoints.empty()) return false;
  settings = started;
  callback_ = std::move(callback);
  return true;
}

void ScriptableMediaProbe::Deliver(const MediaProbeRecord& record) {
  if (!stopped && callback_) callback_(record);
}

ScriptableNameLookup::ScriptableNameLookup(Script script) : script_(std::move(script)) {}

ScriptableNameLookup::~ScriptableNameLookup() { *stopped_ = true; }

bool ScriptableNameLookup::Start(const std::string& host, NameLookupCallback callback) {
  if (started() || host.empty() || callback == nullptr) return false;
  host_ = host;
  callback_ = std::move(callback);
  // The answer is chosen here, from the library's records as they stand at Start, so a record
  // scripted for this host later is not seen.
  std::optional<NameLookupRecord> record = script_(host);
  if (!record) return true;
  PostTaskToMainThread(CreateKorvoTask(korvotask::TaskAttr("ScriptableNameLookupRecord", {}),
                                       [this, stopped = stopped_, record = std::move(*record)] {
                                         // The task holds its own copy of the shared flag, which
                                         // the destructor sets, so a task still queued after this
                                         // lookup is destroyed does nothing.
                                         if (!*stopped) Deliver(record);
                                       }));
  return true;
}

void ScriptableNameLookup::Deliver(const NameLookupRecord& record) {
  if (*stopped_ || !started() || delivered_) return;
  delivered_ = true;
  callback_(record);
}

uint32_t ScriptableNetDiagnostic::GetNameLookup(INameLookup** lookup) {
  if (lookup == nullptr) return kNetDiagUnavailable;
  if (name_lookup_error_ != kNetDiagOk) return name_lookup_error_;
  name_lookups_.push_back(std::make_unique<ScriptableNameLookup>(
      [this](const std::string& host) -> std::optional<NameLookupRecord> {
        const auto scripted = name_records_.find(host);
        if (scripted != name_records_.end()) return scripted->second;
        if (!IsAddress(host)) return std::nullopt;
        NameLookupRecord record;
        record.host = host;
        record.literal = true;
        return record;
      }));
  *lookup = name_lookups_.back().get();
  return kNetDiagOk;
}

ScriptableNameLookup* ScriptableNetDiagnostic::name_lookup_for(const std::string& host) const {
  // Searched from the newest, so a host started several times gives its latest lookup; a lookup
  // never started has an empty host.
  for (auto it = name_lookups_.rbegin(); it != name_lookups_.rend(); ++it) {
    if ((*it)->host() == host) return it->get();
  }
  return nullptr;
}

void ScriptableNetDiagnostic::set_name_lookup(const std::string& host, NameLookupRecord record) {
  if (record.host.empty()) record.host = host;
  name_records_[host] = std::move(record);
}

void ScriptableNetDiagnostic::set_network_info(NetworkInfoResult info, bool ok) {
  network_info_ = std::move(info);
  network_info_ok_ = ok;
}

ScriptableSniffer* ScriptableNetDiagnostic::sniffer(size_t i) const {
  return i < sniffers_.size() ? sniffers_[i].get() : nullptr;
}

}  // namespace host::testing

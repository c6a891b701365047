// ScriptableNetDiagnostic and ScriptableSniffer: the network-diagnostic library for unit tests.
// A test scripts the adapter list, the error of NetDiagGetSniffer, a failing setter and the
// records every sniffer delivers once scheduled, and chooses how they arrive:
//
//   host::testing::ScriptableNetDiagnostic library;
//   host::InstallNetDiagnosticLibrary(&library);
//   library.set_records({start, hop, hop, finished});
//   library.set_delivery(ScriptableSniffer::Delivery::kOnOwnThread);
//   ... the module schedules a sniffer ...
//   library.sniffer(0)->WaitUntilDelivered();
//   EXPECT_EQ(library.sniffer(0)->stop_count(), 1);
//
// The sniffer and the library keep the Linux library's rules: a setter refuses a value out of
// range, anything once the run is scheduled, and ScheduleCheck refuses a sniffer without a
// target or a callback, each with that library's error code; the scripted failing call comes on
// top of those rules.
//
// Deliveries: kSynchronous calls the callback with every record from inside ScheduleCheck;
// kScheduled posts one main-thread task per record through the host task service (run them
// with the virtual scheduler); kOnOwnThread calls back from a thread of the sniffer's own;
// kManual delivers nothing until the test calls Deliver. A record set with set_record_on_stop
// is delivered from inside Stop.
//
// Name lookups answer the record scripted per host (set_name_lookup) on the main thread:
//
//   library.set_name_lookup("meet.example.test", record);
//   ... the module starts a lookup; scheduler.RunUntilIdle() delivers the record ...
//   EXPECT_TRUE(library.name_lookup_for("meet.example.test")->released());
//
// Sniffers stay owned by the library until it is destroyed, so that a test can read their
// counts after the module released them; Release only counts.
//
// IMPORTANT: Thread-safety: configure on the test's thread before the module runs. Counts are
// safe from any thread. Destroy the library only after the module is gone.
#ifndef HOST_TESTING_SCRIPTABLE_NET_DIAGNOSTIC_H_
#define HOST_TESTING_SCRIPTABLE_NET_DIAGNOSTIC_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "netdiag/net_diagnostic.h"

namespace host::testing {

class ScriptableSniffer final : public INetSniffer {
 public:
  enum class Delivery { kSynchronous, kScheduled, kOnOwnThread, kManual };

  // What the module set and the sniffer accepted, in the order of the setters.
  struct Settings {
    std::string target_url;
    int32_t ip_type = -1;
    int32_t consist_time = -1;
    bool use_cares = false;
    int32_t ping_times = -1;
    bool only_statistics = false;
    uint32_t protocol = kProbeProtocolIcmp;
    uint16_t port = 0;
    bool names = true;
  };

  ScriptableSniffer(uint32_t mode, std::vector<PacketSniffResult> records, Delivery delivery,
                    std::string failing_call, std::optional<PacketSniffResult> record_on_stop);
  ~ScriptableSniffer();
  ScriptableSniffer(const ScriptableSniffer&) = delete;
  ScriptableSniffer& operator=(const ScriptableSniffer&) = delete;

  // INetSniffer
  uint32_t GetWorkingMode() const override { return mode_; }
  bool ScheduleCheck() override;
  void Stop() override;
  void Release() override { ++release_count_; }
  bool SetTargetURL(const std::string& url) override;
  bool SetCallback(SnifferCallback callback) override;
  bool SetIpType(int32_t ip_type) override;
  bool SetConsistTime(int32_t seconds) override;
  bool SetProbeIntervalMs(int32_t interval_ms) override;
  bool SetUseCares(bool use_cares) override;
  bool SetPingTimes(int32_t times) override;
  bool SetOnlyStatics(bool only_statistics) override;
  bool SetMaxHops(int32_t hops) override;
  bool SetProbeProtocol(uint32_t protocol, uint16_t port) override;
  bool SetReverseNames(bool names) override;
  int32_t GetErrorCode() const override { return error_code_; }

  // Calls the callback with `record` (null allowed) on this thread.
  void Deliver(const PacketSniffResult* record);
  // Returns once the own thread has delivered every record (kOnOwnThread).
  void WaitUntilDelivered();
  // True once the own thread has ended, by delivering everything or by Stop.
  bool own_thread_done() const { return own_thread_done_.load(); }

  const Settings& settings() const { return settings_; }
  bool scheduled() const { return scheduled_; }
  int stop_count() const { return stop_count_.load(); }
  int release_count() const { return release_count_.load(); }

  // The codes GetErrorCode gives after a refusal, as the Linux library gives them.
  static constexpr int32_t kInvalidValue = 1;      // a value the sniffer cannot take
  static constexpr int32_t kAlreadyScheduled = 2;  // settings are fixed once scheduled
  static constexpr int32_t kNotReady = 3;          // ScheduleCheck without target or callback
  // The error code the scripted failing call leaves for GetErrorCode.
  static constexpr int32_t kScriptedError = 42;

 private:
  // Whether `call` may take a value that is `valid`; false, with the error code set, when the
  // run is scheduled, the value is refused or `call` is the scripted failing call.
  bool Accept(const char* call, bool valid);
  bool Refuse(int32_t error_code);
  void RunOwnThread();

  const uint32_t mode_;
  const std::vector<PacketSniffResult> records_;
  const Delivery delivery_;
  const std::string failingCall_;
  const std::optional<PacketSniffResult> recordOnStop_;
  Settings settings_;
  SnifferCallback callback_;
  bool scheduled_ = false;
  int32_t error_code_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> own_thread_done_{false};
  std::atomic<int> stop_count_{0};
  std::atomic<int> release_count_{0};
  std::thread thread_;
};

// A media probe that keeps the settings it was started with and hands its records over only
// when the test says so (never from inside Start).
class ScriptableMediaProbe final : public IMediaProbe {
 public:
  bool Start(const MediaProbeSettings& settings, MediaProbeCallback callback) override;
  void Stop() override { stopped = true; }
  void Release() override {
    stopped = true;
    released = true;
  }
  // Calls the callback with `record` unless stopped.
  void Deliver(const MediaProbeRecord& record);

  std::optional<MediaProbeSettings> settings;  // set by Start
  bool stopped = false;
  bool released = false;

 private:
  MediaProbeCallback callback_;
};

// A name lookup that answers its scripted record on the main thread, through one task of the host
// task service (run it with the virtual scheduler), or, unscripted, only when the test calls
// Deliver. Never answers from inside Start, nor once stopped.
class ScriptableNameLookup final : public INameLookup {
 public:
  // What Start answers for a host; nullopt waits for Deliver.
  using Script = std::function<std::optional<NameLookupRecord>(const std::string& host)>;

  explicit ScriptableNameLookup(Script script);
  ~ScriptableNameLookup();
  ScriptableNameLookup(const ScriptableNameLookup&) = delete;
  ScriptableNameLookup& operator=(const ScriptableNameLookup&) = delete;

  // INameLookup: false when already started, for an empty host or a null callback.
  bool Start(const std::string& host, NameLookupCallback callback) override;
  void Stop() override { *stopped_ = true; }
  void Release() override {
    *stopped_ = true;
    released_ = true;
  }
  // Calls the callback with `record` unless stopped or never started; at most once, as the
  // library answers once.
  void Deliver(const NameLookupRecord& record);

  const std::string& host() const { return host_; }  // as given to Start
  bool started() const { return callback_ != nullptr; }
  bool stopped() const { return *stopped_; }
  bool released() const { return released_; }
  bool delivered() const { return delivered_; }

 private:
  const Script script_;
  std::string host_;
  NameLookupCallback callback_;
  // Shared with the posted task, which may run after this lookup is gone.
  std::shared_ptr<bool> stopped_ = std::make_shared<bool>(false);
  bool released_ = false;
  bool delivered_ = false;
};

class ScriptableNetDiagnostic final : public INetDiagnosticLibrary {
 public:
  ScriptableNetDiagnostic() = default;
  ~ScriptableNetDiagnostic() override = default;
  ScriptableNetDiagnostic(const ScriptableNetDiagnostic&) = delete;
  ScriptableNetDiagnostic& operator=(const ScriptableNetDiagnostic&) = delete;

  // INetDiagnosticLibrary
  // Copies the scripted adapters, without their IPv6 addresses when `ipv4_only`; answers the
  // scripted result, false for a null result.
  bool GetNetworkInfo(bool ipv4_only, NetworkInfoResult* result) override;
  // kNetDiagUnavailable for a null out pointer, kNetDiagInvalidMode for an unknown mode, else
  // the scripted error, or a new sniffer carrying the current script.
  uint32_t GetSniffer(uint32_t working_mode, INetSniffer** sniffer) override;
  // A new media probe, kept (not freed by Release) so that the test can read it afterwards.
  uint32_t GetMediaProbe(IMediaProbe** probe) override;
  ScriptableMediaProbe* media_probe(size_t i) const {
    return i < media_probes_.size() ? media_probes_[i].get() : nullptr;
  }

  // A new name lookup answering the record scripted for the host it is started with; an
  // address literal unscripted answers {host, literal}, any other unscripted host waits for
  // the test's Deliver. Kept (not freed by Release) so that the test can read it afterwards.
  uint32_t GetNameLookup(INameLookup** lookup) override;
  ScriptableNameLookup* name_lookup(size_t i) const {
    return i < name_lookups_.size() ? name_lookups_[i].get() : nullptr;
  }
  size_t name_lookup_count() const { return name_lookups_.size(); }
  // The latest lookup started for `host`; null when none was.
  ScriptableNameLookup* name_lookup_for(const std::string& host) const;

  // What a lookup of `host` answers; its host field is filled in when left empty.
  void set_name_lookup(const std::string& host, NameLookupRecord record);
  // GetNameLookup answers `error` (kNetDiagOk again to allow lookups).
  void set_name_lookup_error(uint32_t error) { name_lookup_error_ = error; }

  void set_network_info(NetworkInfoResult info, bool ok = true);
  void set_sniffer_error(uint32_t error) { sniffer_error_ = error; }
  void set_records(std::vector<PacketSniffResult> records) { records_ = std::move(records); }
  void set_delivery(ScriptableSniffer::Delivery delivery) { delivery_ = delivery; }
  // The setter, "SetCallback" or "ScheduleCheck" that answers false.
  void set_failing_call(std::string call) { failing_call_ = std::move(call); }
  void set_record_on_stop(std::optional<PacketSniffResult> record) {
    record_on_stop_ = std::move(record);
  }

  // The flags of each GetNetworkInfo call, in order.
  const std::vector<bool>& network_info_queries() const { return network_info_queries_; }
  size_t sniffer_count() const { return sniffers_.size(); }
  // The i-th sniffer created; null past the end.
  ScriptableSniffer* sniffer(size_t i) const;

 private:
  NetworkInfoResult network_info_;
  bool network_info_ok_ = true;
  uint32_t sniffer_error_ = kNetDiagOk;
  std::vector<PacketSniffResult> records_;
  ScriptableSniffer::Delivery delivery_ = ScriptableSniffer::Delivery::kManual;
  std::string failing_call_;
  std::optional<PacketSniffResult> record_on_stop_;
  std::vector<bool> network_info_queries_;
  std::vector<std::unique_ptr<ScriptableSniffer>> sniffers_;
  std::vector<std::unique_ptr<ScriptableMediaProbe>> media_probes_;
  std::map<std::string, NameLookupRecord> name_records_;
  uint32_t name_lookup_error_ = kNetDiagOk;
  std::vector<std::unique_ptr<ScriptableNameLookup>> name_lookups_;
};

}  // namespace host::testing

#endif  // HOST_TESTING_SCRIPTABLE_NET_DIAGNOSTIC_H_

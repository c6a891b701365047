#include "scriptable_net_diagnostic.h"

#include <utility>

#include "korvotask/korvo_task.h"

namespace host::testing {

ScriptableSniffer::ScriptableSniffer(uint32_t mode, std::vector<PacketSniffResult> records,
                                     Delivery delivery, std::string failing_call,
                                     std::optional<PacketSniffResult> record_on_stop)
    : mode_(mode),
      records_(std::move(records)),
      delivery_(delivery),
      failingCall_(std::move(failing_call)),
      recordOnStop_(std::move(record_on_stop)) {}

ScriptableSniffer::~ScriptableSniffer() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool ScriptableSniffer::Answer(const char* call) {
  if (failingCall_ != call) return true;
  error_code_ = kScriptedError;
  return false;
}

bool ScriptableSniffer::SetTargetURL(const std::string& url) {
  settings_.target_url = url;
  return Answer("SetTargetURL");
}

bool ScriptableSniffer::SetCallback(SnifferCallback callback) {
  callback_ = std::move(callback);
  return Answer("SetCallback");
}

bool ScriptableSniffer::SetIpType(int32_t ip_type) {
  settings_.ip_type = ip_type;
  return Answer("SetIpType");
}

bool ScriptableSniffer::SetConsistTime(int32_t seconds) {
  settings_.consist_time = seconds;
  return Answer("SetConsistTime");
}

bool ScriptableSniffer::SetProbeIntervalMs(int32_t /*interval_ms*/) {
  return Answer("SetProbeIntervalMs");
}

bool ScriptableSniffer::SetUseCares(bool use_cares) {
  settings_.use_cares = use_cares;
  return Answer("SetUseCares");
}

bool ScriptableSniffer::SetPingTimes(int32_t times) {
  settings_.ping_times = times;
  return Answer("SetPingTimes");
}

bool ScriptableSniffer::SetOnlyStatics(bool only_statistics) {
  settings_.only_statistics = only_statistics;
  return Answer("SetOnlyStatics");
}

bool ScriptableSniffer::SetMaxHops(int32_t /*hops*/) { return Answer("SetMaxHops"); }

bool ScriptableSniffer::ScheduleCheck() {
  if (!Answer("ScheduleCheck")) return false;
  scheduled_ = true;
  switch (delivery_) {
    case Delivery::kSynchronous:
      for (const PacketSniffResult& record : records_) Deliver(&record);
      break;
    case Delivery::kScheduled:
      for (size_t i = 0; i < records_.size(); ++i) {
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
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  if (recordOnStop_.has_value()) Deliver(&*recordOnStop_);
}

void ScriptableSniffer::Deliver(const PacketSniffResult* record) {
  if (callback_) callback_(record);
}

void ScriptableSniffer::WaitUntilDelivered() {
  if (thread_.joinable()) thread_.join();
}

bool ScriptableNetDiagnostic::GetNetworkInfo(bool ipv4_only, NetworkInfoResult* result) {
  network_info_queries_.push_back(ipv4_only);
  if (!network_info_ok_) return false;
  *result = network_info_;
  return true;
}

uint32_t ScriptableNetDiagnostic::GetSniffer(uint32_t working_mode, INetSniffer** sniffer) {
  if (sniffer_error_ != kNetDiagOk) return sniffer_error_;
  sniffers_.push_back(std::make_unique<ScriptableSniffer>(working_mode, records_, delivery_,
                                                          failing_call_, record_on_stop_));
  *sniffer = sniffers_.back().get();
  return kNetDiagOk;
}

void ScriptableNetDiagnostic::set_network_info(NetworkInfoResult info, bool ok) {
  network_info_ = std::move(info);
  network_info_ok_ = ok;
}

ScriptableSniffer* ScriptableNetDiagnostic::sniffer(size_t i) const {
  return i < sniffers_.size() ? sniffers_[i].get() : nullptr;
}

}  // namespace host::testing

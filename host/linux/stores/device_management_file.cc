#include "stores/device_management_file.h"

#include <chrono>
#include <utility>

namespace host::linux_host {
namespace {

constexpr char kFileName[] = "device.json";
uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

DeviceManagementFile::DeviceManagementFile(const std::string& home, Clock clock)
    : file_(home + "/" + kFileName),
      clock_(clock != nullptr ? std::move(clock) : Clock(SteadyMs)) {}

bool DeviceManagementFile::Read(kdm::DeviceRecord* record, uint64_t* check_ms) {
  if (!file_.Reload() || file_.empty()) return false;
  record->deviceId = file_.Text("deviceId").value_or("");
  record->deviceName = file_.Text("deviceName").value_or("");
  record->enrollmentDomain = file_.Text("enrollmentDomain").value_or("");
  record->enrollmentToken = file_.Text("enrollmentToken").value_or("");
  record->enrollmentGroup = file_.Text("enrollmentGroup").value_or("");
  record->status = file_.Int("status").value_or(kdm::kEnrollmentUnknown);
  *check_ms = file_.UInt64("checkMs").value_or(kDefaultCheckMs);
  return true;
}

bool DeviceManagementFile::GetDeviceRecord(kdm::DeviceRecord* record) {
  uint64_t check_ms = 0;
  if (record == nullptr || !Read(record, &check_ms)) return false;
  if (GetStatus(0) == kdm::kEnrollmentChecking) record->status = kdm::kEnrollmentChecking;
  return true;
}

bool DeviceManagementFile::StartStatusCheck() {
  kdm::DeviceRecord record;
  uint64_t check_ms = 0;
  if (!Read(&record, &check_ms) || record.enrollmentToken.empty()) return false;
  checking_ = true;
  checkEndsAt_ = clock_() + check_ms;
  return true;
}

int32_t DeviceManagementFile::GetStatus(int32_t /*reserved*/) {
  if (checking_ && clock_() < checkEndsAt_) return kdm::kEnrollmentChecking;
  checking_ = false;
  kdm::DeviceRecord record;
  uint64_t check_ms = 0;
  return Read(&record, &check_ms) ? record.status : kdm::kEnrollmentUnknown;
}

}  // namespace host::linux_host

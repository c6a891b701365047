#include "stores/device_management_file.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace host::linux_host {
namespace {

constexpr char kFileName[] = "device.json";
// As good as never, and far enough from the clock's range that adding it cannot overflow.
constexpr std::chrono::milliseconds kLongestCheck = std::chrono::hours(24 * 365 * 100);

}  // namespace

DeviceManagementFile::DeviceManagementFile(const std::string& home, MonotonicClock clock)
    : file_(home + "/" + kFileName),
      clock_(clock != nullptr ? std::move(clock) : MonotonicClock(&HostMonotonicNow)) {}

bool DeviceManagementFile::Read(kdm::DeviceRecord* record, std::chrono::milliseconds* check) {
  if (!file_.Reload() || file_.empty()) return false;
  record->deviceId = file_.Text("deviceId").value_or("");
  record->deviceName = file_.Text("deviceName").value_or("");
  record->enrollmentDomain = file_.Text("enrollmentDomain").value_or("");
  record->enrollmentToken = file_.Text("enrollmentToken").value_or("");
  record->enrollmentGroup = file_.Text("enrollmentGroup").value_or("");
  record->status = file_.Int("status").value_or(kdm::kEnrollmentUnknown);
  const std::optional<uint64_t> check_ms = file_.UInt64("checkMs");
  *check = check_ms ? std::chrono::milliseconds(std::min<uint64_t>(
                          *check_ms, static_cast<uint64_t>(kLongestCheck.count())))
                    : kDefaultCheck;
  return true;
}

bool DeviceManagementFile::GetDeviceRecord(kdm::DeviceRecord* record) {
  std::chrono::milliseconds check{};
  if (record == nullptr || !Read(record, &check)) return false;
  if (GetStatus(0) == kdm::kEnrollmentChecking) record->status = kdm::kEnrollmentChecking;
  return true;
}

bool DeviceManagementFile::StartStatusCheck() {
  kdm::DeviceRecord record;
  std::chrono::milliseconds check{};
  if (!Read(&record, &check) || record.enrollmentToken.empty()) return false;
  checking_ = true;
  checkEndsAt_ = clock_() + check;
  return true;
}

int32_t DeviceManagementFile::GetStatus(int32_t /*reserved*/) {
  if (checking_ && clock_() < checkEndsAt_) return kdm::kEnrollmentChecking;
  checking_ = false;
  kdm::DeviceRecord record;
  std::chrono::milliseconds check{};
  return Read(&record, &check) ? record.status : kdm::kEnrollmentUnknown;
}

}  // namespace host::linux_host

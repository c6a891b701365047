#include "device_management_file.h"

#include <chrono>
#include <utility>

namespace host::linux_host {
namespace {

constexpr char kFileName[] = "device.json";
constexpr const char* kTextMembers[] = {"deviceId", "deviceName", "enrollmentDomain",
                                        "enrollmentToken", "enrollmentGroup"};

bool IsDeviceFile(const Json::Value& root) {
  for (const char* member : kTextMembers) {
    if (root.isMember(member) && !root[member].isString()) return false;
  }
  return (!root.isMember("status") || root["status"].isInt()) &&
         (!root.isMember("checkMs") || root["checkMs"].isUInt64());
}

uint64_t SteadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

DeviceManagementFile::DeviceManagementFile(const std::string& home, Clock clock)
    : file_(home + "/" + kFileName, IsDeviceFile),
      clock_(clock != nullptr ? std::move(clock) : Clock(SteadyMs)) {}

bool DeviceManagementFile::Read(kdm::DeviceRecord* record, uint64_t* check_ms) const {
  const Json::Value root = file_.Load();
  if (root.empty()) return false;
  record->deviceId = root.get("deviceId", "").asString();
  record->deviceName = root.get("deviceName", "").asString();
  record->enrollmentDomain = root.get("enrollmentDomain", "").asString();
  record->enrollmentToken = root.get("enrollmentToken", "").asString();
  record->enrollmentGroup = root.get("enrollmentGroup", "").asString();
  record->status = root.get("status", kdm::kEnrollmentUnknown).asInt();
  *check_ms = root.get("checkMs", Json::UInt64(kDefaultCheckMs)).asUInt64();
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

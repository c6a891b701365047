// DeviceManagementFile: the host's device-management service, the machine's enrolment record
// from the host configuration file <home>/device.json (all members optional):
//   {"deviceId": "...", "deviceName": "...", "enrollmentDomain": "...",
//    "enrollmentToken": "...", "enrollmentGroup": "...", "status": 3, "checkMs": 2000}
// The file is only read, never changed (problems are said on stderr with their line). Without
// the file the machine has no record. A status check answers "checking" (1) for
// "checkMs" milliseconds (default 2000), then the record's "status" as the file says by then.
//
// Thread-safety: main thread only.
#ifndef HOST_LINUX_DEVICE_MANAGEMENT_FILE_H_
#define HOST_LINUX_DEVICE_MANAGEMENT_FILE_H_

#include <cstdint>
#include <functional>
#include <string>

#include "kdm/device_management.h"
#include "stores/config_file.h"

namespace host::linux_host {

class DeviceManagementFile : public kdm::IDeviceManagementService {
 public:
  // Milliseconds of a monotonic clock.
  using Clock = std::function<uint64_t()>;
  static constexpr uint64_t kDefaultCheckMs = 2000;

  // `clock` defaults to the steady clock.
  explicit DeviceManagementFile(const std::string& home, Clock clock = nullptr);

  bool GetDeviceRecord(kdm::DeviceRecord* record) override;
  bool StartStatusCheck() override;
  int32_t GetStatus(int32_t reserved) override;

 private:
  // The record as the file says now; false without a file.
  bool Read(kdm::DeviceRecord* record, uint64_t* check_ms);

  ConfigFile file_;
  const Clock clock_;
  bool checking_ = false;
  uint64_t checkEndsAt_ = 0;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_DEVICE_MANAGEMENT_FILE_H_

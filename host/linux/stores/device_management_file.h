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

#include <chrono>
#include <cstdint>
#include <string>

#include "kdm/device_management.h"
#include "monotonic_clock.h"
#include "stores/config_file.h"

namespace host::linux_host {

class DeviceManagementFile : public kdm::IDeviceManagementService {
 public:
  static constexpr std::chrono::milliseconds kDefaultCheck{2000};

  // `clock` defaults to the host's monotonic clock.
  explicit DeviceManagementFile(const std::string& home, MonotonicClock clock = nullptr);

  bool GetDeviceRecord(kdm::DeviceRecord* record) override;
  bool StartStatusCheck() override;
  int32_t GetStatus(int32_t reserved) override;

 private:
  // The record as the file says now; false without a file.
  bool Read(kdm::DeviceRecord* record, std::chrono::milliseconds* check);

  ConfigFile file_;
  const MonotonicClock clock_;
  bool checking_ = false;
  MonotonicTime checkEndsAt_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_DEVICE_MANAGEMENT_FILE_H_

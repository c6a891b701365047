// The host's device-management service: the machine's enrolment record and the check of its
// enrolment status against the management server. Reached through the business-unit hub
// (bizunit/business_unit_hub.h) as the object kDeviceManagementObject of the unit
// kDeviceManagementUnit.
//
// Thread-safety: main thread only. Owned by the host.
#ifndef HOST_INCLUDE_KDM_DEVICE_MANAGEMENT_H_
#define HOST_INCLUDE_KDM_DEVICE_MANAGEMENT_H_

#include <cstdint>
#include <string>

namespace kdm {

inline constexpr int32_t kDeviceManagementUnit = 17;
inline constexpr int32_t kDeviceManagementObject = 19;

// Values of DeviceRecord::status.
enum EnrollmentStatus : int32_t {
  kEnrollmentUnknown = 0,
  kEnrollmentChecking = 1,
  kEnrollmentFailed = 2,
  kEnrollmentSucceeded = 3,
};

struct DeviceRecord {
  std::string deviceId;
  std::string deviceName;
  std::string enrollmentDomain;
  std::string enrollmentToken;  // empty when the machine is not enrolled
  std::string enrollmentGroup;
  int32_t status = kEnrollmentUnknown;
};

class IDeviceManagementService {
 public:
  virtual ~IDeviceManagementService() = default;
  // False when the host has no record.
  virtual bool GetDeviceRecord(DeviceRecord* record) = 0;  // slot 1
  // Starts a status check; GetStatus answers kEnrollmentChecking until it ends. False when a
  // check cannot be started.
  virtual bool StartStatusCheck() = 0;  // slot 2
  // An EnrollmentStatus. `reserved` is 0.
  virtual int32_t GetStatus(int32_t reserved) = 0;  // slot 5
};

}  // namespace kdm

#endif  // HOST_INCLUDE_KDM_DEVICE_MANAGEMENT_H_

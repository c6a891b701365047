// DeviceManagementDouble: the host's device-management service for unit tests. The record is
// set by the test; a status check started with StartStatusCheck answers kEnrollmentChecking for
// a number of GetStatus calls the test chooses, then the final status. As on the Linux host, a
// machine without a record has status kEnrollmentUnknown, and only an enrolled record (one with
// an enrolment token) can be checked.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_DEVICE_MANAGEMENT_DOUBLE_H_
#define HOST_TESTING_DEVICE_MANAGEMENT_DOUBLE_H_

#include <cstdint>

#include "kdm/device_management.h"

namespace host::testing {

class DeviceManagementDouble : public kdm::IDeviceManagementService {
 public:
  // kdm::IDeviceManagementService
  bool GetDeviceRecord(kdm::DeviceRecord* record) override;
  bool StartStatusCheck() override;
  int32_t GetStatus(int32_t reserved) override;

  kdm::DeviceRecord record;
  bool has_record = true;
  bool check_accepted = true;  // false: even an enrolled record cannot be checked
  // GetStatus calls that answer kEnrollmentChecking after a check starts; -1 for ever.
  int32_t checking_polls = 0;
  // What GetStatus answers once the check has ended (also written into the record).
  int32_t final_status = kdm::kEnrollmentSucceeded;

  int start_check_calls = 0;
  int status_calls = 0;

 private:
  int32_t polls_left_ = 0;
};

}  // namespace host::testing

#endif  // HOST_TESTING_DEVICE_MANAGEMENT_DOUBLE_H_

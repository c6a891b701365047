/*
 * Simulates an enrolment status check. StartStatusCheck arms a countdown that GetStatus spends one
 * call at a time before writing final_status into the record.
 */
#include "device_management_double.h"

namespace host::testing {

bool DeviceManagementDouble::GetDeviceRecord(kdm::DeviceRecord* record_out) {
  if (!has_record || record_out == nullptr) return false;
  *record_out = record;
  return true;
}

bool DeviceManagementDouble::StartStatusCheck() {
  ++start_check_calls;
  if (!check_accepted || !has_record || record.enrollmentToken.empty()) return false;
  polls_left_ = checking_polls;
  record.status = kdm::kEnrollmentChecking;
  return true;
}

int32_t DeviceManagementDouble::GetStatus(int32_t /*reserved*/) {
  ++status_calls;
  if (!has_record) return kdm::kEnrollmentUnknown;
  if (record.status != kdm::kEnrollmentChecking) return record.status;
  // A negative count never runs down.
  if (polls_left_ < 0) return kdm::kEnrollmentChecking;
  // With checking_polls 2, the first two calls answer kEnrollmentChecking and the third returns
  // final_status.
  if (polls_left_ > 0) {
    --polls_left_;
    return kdm::kEnrollmentChecking;
  }
  record.status = final_status;
  return record.status;
}

}  // namespace host::testing

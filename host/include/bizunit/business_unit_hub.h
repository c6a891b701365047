// The host application's business units: the way from the PT application interface to the
// services that live inside its units (telemetry, device management).
//
//   IBusinessUnitHub* hub = app_api->GetBusinessUnitHub();
//   IBusinessUnit* unit = hub ? hub->GetUnit(kdm::kDeviceManagementUnit) : nullptr;
//   auto* service = unit ? static_cast<kdm::IDeviceManagementService*>(
//                              unit->GetUnitObject(kdm::kDeviceManagementObject))
//                        : nullptr;
//
// An object id names the type of what GetUnitObject returns, like a class id does for
// QueryInterface: each header that defines an object id says which type it yields.
//
// Thread-safety: main thread only. Everything returned is owned by the application.
#ifndef HOST_INCLUDE_BIZUNIT_BUSINESS_UNIT_HUB_H_
#define HOST_INCLUDE_BIZUNIT_BUSINESS_UNIT_HUB_H_

#include <cstdint>

namespace bizunit {

class IBusinessUnit {
 public:
  virtual ~IBusinessUnit() = default;
  // The unit's object of that id, or null.
  virtual void* GetUnitObject(int32_t object_id) = 0;  // slot 1
};

class IBusinessUnitHub {
 public:
  virtual ~IBusinessUnitHub() = default;
  // The unit of that id, or null.
  virtual IBusinessUnit* GetUnit(int32_t unit_id) = 0;  // slot 3
};

}  // namespace bizunit

#endif  // HOST_INCLUDE_BIZUNIT_BUSINESS_UNIT_HUB_H_

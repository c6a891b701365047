// BusinessUnits: the host application's business-unit hub on Linux. The program puts the
// objects of each unit in place (the device-management service, the telemetry agent) and the
// PT application hands the hub out from GetBusinessUnitHub.
//
// Thread-safety: main thread only. Objects are not owned.
#ifndef HOST_LINUX_BUSINESS_UNITS_H_
#define HOST_LINUX_BUSINESS_UNITS_H_

#include <cstdint>
#include <map>

#include "bizunit/business_unit_hub.h"

namespace host::linux_host {

class BusinessUnits : public bizunit::IBusinessUnitHub {
 public:
  // `object` must be of the type `object_id` names; null removes it.
  void SetObject(int32_t unit_id, int32_t object_id, void* object);

  bizunit::IBusinessUnit* GetUnit(int32_t unit_id) override;

 private:
  class Unit : public bizunit::IBusinessUnit {
   public:
    void* GetUnitObject(int32_t object_id) override;
    std::map<int32_t, void*> objects;
  };

  std::map<int32_t, Unit> units_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_BUSINESS_UNITS_H_

#include "modules/business_units.h"

namespace host::linux_host {

void BusinessUnits::SetObject(int32_t unit_id, int32_t object_id, void* object) {
  if (object == nullptr) {
    const auto unit = units_.find(unit_id);
    if (unit != units_.end()) unit->second.objects.erase(object_id);
    return;
  }
  units_[unit_id].objects[object_id] = object;
}

bizunit::IBusinessUnit* BusinessUnits::GetUnit(int32_t unit_id) {
  const auto it = units_.find(unit_id);
  return it != units_.end() ? &it->second : nullptr;
}

void* BusinessUnits::Unit::GetUnitObject(int32_t object_id) {
  const auto it = objects.find(object_id);
  return it != objects.end() ? it->second : nullptr;
}

}  // namespace host::linux_host

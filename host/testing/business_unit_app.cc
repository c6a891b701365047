/*
 * Maps unit ids to units that hold object pointers by object id. QueryInterface exposes the PT
 * application interface, and its hub lookups reach those units.
 */
#include "business_unit_app.h"

#include <cstring>

namespace host::testing {

void BusinessUnitApp::SetUnitObject(int32_t unit_id, int32_t object_id, void* object) {
  if (object == nullptr) {
    // Removing an object from an unknown unit still creates an empty unit entry, which GetUnit
    // will then find.
    units_[unit_id].objects.erase(object_id);
    return;
  }
  units_[unit_id].objects[object_id] = object;
}

void* BusinessUnitApp::QueryInterface(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, pt::kPTAppApiClassId) != 0) return nullptr;
  return static_cast<pt::ITLPTAppAPI*>(this);
}

bizunit::IBusinessUnitHub* BusinessUnitApp::GetBusinessUnitHub() {
  return hub_available_ ? this : nullptr;
}

bizunit::IBusinessUnit* BusinessUnitApp::GetUnit(int32_t unit_id) {
  // The lookup is counted even when the unit is missing.
  ++unit_lookups_;
  const auto it = units_.find(unit_id);
  return it != units_.end() ? &it->second : nullptr;
}

void* BusinessUnitApp::Unit::GetUnitObject(int32_t object_id) {
  const auto it = objects.find(object_id);
  return it != objects.end() ? it->second : nullptr;
}

}  // namespace host::testing

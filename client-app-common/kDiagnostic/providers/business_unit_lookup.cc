#include "providers/business_unit_lookup.h"

#include "bizunit/business_unit_hub.h"
#include "providers/host_interface_lookup.h"
#include "pt/pt_app_api.h"

namespace diagnostic {

void* FindBusinessUnitObject(int32_t unit_id, int32_t object_id) {
  auto* app_api =
      static_cast<pt::ITLPTAppAPI*>(FindHostInterface(pt::kPTAppModuleId, pt::kPTAppApiClassId));
  if (app_api == nullptr) return nullptr;
  bizunit::IBusinessUnitHub* hub = app_api->GetBusinessUnitHub();
  if (hub == nullptr) return nullptr;
  bizunit::IBusinessUnit* unit = hub->GetUnit(unit_id);
  return unit != nullptr ? unit->GetUnitObject(object_id) : nullptr;
}

}  // namespace diagnostic

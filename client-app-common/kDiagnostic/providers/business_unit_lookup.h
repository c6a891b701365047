// The way from the host's PT application interface to an object inside one of its business
// units (the telemetry accessor's agent, the device-management service).
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_BUSINESS_UNIT_LOOKUP_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_BUSINESS_UNIT_LOOKUP_H_

#include <cstdint>

namespace diagnostic {

// The object `object_id` of the unit `unit_id`, of the type the object id names; null when any
// link of the way is missing. Looked up afresh on every call: the host may add units late.
void* FindBusinessUnitObject(int32_t unit_id, int32_t object_id);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_BUSINESS_UNIT_LOOKUP_H_

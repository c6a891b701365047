/*
 * Routes policy reads and user-setting writes to the provider installed in a process-wide slot.
 * Each call reads the slot afresh, so the provider must be installed before use. With nothing
 * installed, every query and update returns false.
 */
#include "kpref/policy_provider.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<kpref::IPolicyProvider> g_provider;
}  // namespace

namespace kpref {
IPolicyProvider* GetPolicyProvider() { return g_provider.Get(); }
}  // namespace kpref

namespace Ruv {

// Both output flags come from the provider. The short-circuit keeps an empty slot from being
// dereferenced and turns it into a plain false.
bool QueryBooleanPolicyValueFromMemory(kpref::PolicyId id, bool* value, bool* mandatory) {
  kpref::IPolicyProvider* store = g_provider.Get();
  return store != nullptr && store->QueryBoolean(id, value, mandatory);
}

bool QueryStringPolicyValueFromMemory(kpref::PolicyId id, CStringW* value, bool* mandatory) {
  kpref::IPolicyProvider* store = g_provider.Get();
  return store != nullptr && store->QueryString(id, value, mandatory);
}

// The scope argument is ignored, and skip is passed to the provider as it is.
bool UpdateUserSettingAsBoolean(kpref::PolicyId id, bool value, int32_t /*scope*/,
                                kpref::IPolicyUpdateObserver* skip) {
  kpref::IPolicyProvider* store = g_provider.Get();
  return store != nullptr && store->UpdateUserBoolean(id, value, skip);
}

bool UpdateUserSettingAsString(kpref::PolicyId id, const CStringW& value, int32_t /*scope*/,
                               kpref::IPolicyUpdateObserver* skip) {
  kpref::IPolicyProvider* store = g_provider.Get();
  return store != nullptr && store->UpdateUserString(id, value, skip);
}

}  // namespace Ruv

namespace host {
void InstallPolicyProvider(kpref::IPolicyProvider* provider) { g_provider.Install(provider); }
}  // namespace host

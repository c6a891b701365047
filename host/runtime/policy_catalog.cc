#include "kpref/policy_provider.h"

// The policy catalogue of the installed store.

namespace kpref {

PolicyId QueryIDViaKnownStr(const std::string& name) {
  IPolicyProvider* store = GetPolicyProvider();
  return store != nullptr ? store->QueryIdByName(name) : kNoPolicyId;
}

const char* QueryKnownStrViaID(PolicyId id) {
  IPolicyProvider* store = GetPolicyProvider();
  return store != nullptr ? store->QueryNameById(id) : nullptr;
}

}  // namespace kpref

namespace Ruv {

bool IsPolicyConfigured(kpref::PolicyId id, bool effective) {
  kpref::IPolicyProvider* store = kpref::GetPolicyProvider();
  return store != nullptr && store->IsConfigured(id, effective);
}

}  // namespace Ruv

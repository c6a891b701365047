#include "provider_registry.h"

#include "diagnostic_log.h"
#include "diagnostic_task_types.h"

namespace diagnostic {

bool ProviderRegistry::Register(int32_t provider_type, IDiagnosticProvider* provider) {
  if (provider_type < kProviderTypeFirst || provider_type > kProviderTypeLast) {
    DIAG_LOG(kLogError) << " provider type unknown " << provider_type;
    return false;
  }
  if (provider == nullptr) {
    DIAG_LOG(kLogError) << " provider nullptr";
    return false;
  }
  if (!providers_.emplace(provider_type, provider).second) {
    DIAG_LOG(kLogError) << " provider already registered";
    return false;
  }
  return true;
}

IDiagnosticProvider* ProviderRegistry::Find(int32_t provider_type) const {
  const auto it = providers_.find(provider_type);
  return it != providers_.end() ? it->second : nullptr;
}

}  // namespace diagnostic

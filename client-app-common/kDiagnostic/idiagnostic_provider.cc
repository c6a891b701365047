/*
 * Registers each provider with its delegate under its provider type when constructed, and
 * unregisters that type when destroyed.
 */
#include "idiagnostic_provider.h"

#include <utility>

namespace diagnostic {

IDiagnosticProvider::IDiagnosticProvider(std::shared_ptr<IDiagnosticDelegate> delegate_in,
                                         int32_t provider_type)
    : delegate(std::move(delegate_in)), providerType_(provider_type) {
  // With a null delegate, nothing is registered here and nothing is unregistered in the
  // destructor.
  if (delegate != nullptr) delegate->RegisterProvider(providerType_, this);
}

IDiagnosticProvider::~IDiagnosticProvider() {
  if (delegate != nullptr) delegate->UnregisterProvider(providerType_);
}

}  // namespace diagnostic

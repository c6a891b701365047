// ProviderRegistry: the providers of the module by provider type (1 to 9), one each. Providers
// are not owned: each registers itself when made and unregisters before it dies.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDER_REGISTRY_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDER_REGISTRY_H_

#include <cstdint>
#include <map>

namespace diagnostic {

class IDiagnosticProvider;

class ProviderRegistry {
 public:
  using Map = std::map<int32_t, IDiagnosticProvider*>;

  // False (and logged) for a type outside 1..9, a null provider or a type already taken.
  bool Register(int32_t provider_type, IDiagnosticProvider* provider);
  void Unregister(int32_t provider_type) { providers_.erase(provider_type); }
  // The provider of `provider_type`, or null.
  IDiagnosticProvider* Find(int32_t provider_type) const;
  // A copy, for walks during which providers may unregister.
  Map Snapshot() const { return providers_; }

 private:
  Map providers_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDER_REGISTRY_H_

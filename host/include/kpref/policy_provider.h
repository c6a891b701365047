// The host's policy store: policy values by id, with observers told when values change.
//
// Thread-safety: main thread only. Observers are not owned; an observer removes itself before
// it dies.
#ifndef HOST_INCLUDE_KPREF_POLICY_PROVIDER_H_
#define HOST_INCLUDE_KPREF_POLICY_PROVIDER_H_

#include <cstdint>
#include <set>

#include "ruv/cstring.h"

namespace kpref {

using PolicyId = int32_t;

class IPolicyUpdateObserver {
 public:
  virtual ~IPolicyUpdateObserver() = default;
  // slot 3: the ids whose values changed.
  virtual void OnPolicyUpdate(const std::set<PolicyId>& changed) = 0;
};

class IPolicyProvider {
 public:
  virtual ~IPolicyProvider() = default;
  // slot 1: tells `observer` about changes of `ids`. The two flags are reserved (0).
  virtual bool AddPolicyObserver(IPolicyUpdateObserver* observer, const std::set<PolicyId>& ids,
                                 int32_t reserved1, int32_t reserved2) = 0;
  // slot 2
  virtual void RemovePolicyObserver(IPolicyUpdateObserver* observer) = 0;

  // False when the policy has no value of that type. `mandatory` may be null.
  virtual bool QueryBoolean(PolicyId id, bool* value, bool* mandatory) = 0;
  virtual bool QueryString(PolicyId id, Ruv::CStringW* value, bool* mandatory) = 0;
  // Stores a user value and tells the observers of `id`, except `skip` (may be null).
  virtual bool UpdateUserBoolean(PolicyId id, bool value, IPolicyUpdateObserver* skip) = 0;
  virtual bool UpdateUserString(PolicyId id, const Ruv::CStringW& value,
                                IPolicyUpdateObserver* skip) = 0;
};

// The installed store, or null.
IPolicyProvider* GetPolicyProvider();

}  // namespace kpref

namespace Ruv {

// Each returns false when no store is installed or the store has no such value.
bool QueryBooleanPolicyValueFromMemory(kpref::PolicyId id, bool* value, bool* mandatory);
bool QueryStringPolicyValueFromMemory(kpref::PolicyId id, CStringW* value, bool* mandatory);
// `scope` is 1 for the user's own setting.
bool UpdateUserSettingAsBoolean(kpref::PolicyId id, bool value, int32_t scope,
                                kpref::IPolicyUpdateObserver* skip);
bool UpdateUserSettingAsString(kpref::PolicyId id, const CStringW& value, int32_t scope,
                               kpref::IPolicyUpdateObserver* skip);

}  // namespace Ruv

namespace host {
// For the program that provides the store. Not owned; null uninstalls.
void InstallPolicyProvider(kpref::IPolicyProvider* provider);
}  // namespace host

#endif  // HOST_INCLUDE_KPREF_POLICY_PROVIDER_H_

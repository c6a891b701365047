// The host's policy store: policy values by id, with observers told when values change.
//
// Thread-safety: main thread only. Observers are not owned; an observer removes itself before
// it dies.
#ifndef HOST_INCLUDE_KPREF_POLICY_PROVIDER_H_
#define HOST_INCLUDE_KPREF_POLICY_PROVIDER_H_

#include <cstdint>
#include <set>
#include <string>

#include "ruv/cstring.h"

namespace kpref {

using PolicyId = int32_t;

class IPolicyUpdateObserver {
 public:
  virtual ~IPolicyUpdateObserver() = default;
  // slot 3: the ids whose values changed.
  virtual void OnPolicyUpdate(const std::set<PolicyId>& changed) = 0;
};

// Policies the diagnostics module reads and writes.
inline constexpr PolicyId kPolicyLocalData = 85;         // the page's LocalData store (text)
inline constexpr PolicyId kPolicyDataViewStatus = 91;    // data viewer enabled (boolean)
inline constexpr PolicyId kPolicyTpStatEnable = 92;      // telemetry statistics on (boolean)
inline constexpr PolicyId kPolicyUpdateTimestamp = 124;  // when policies last came (text)

// The largest id of the policy enumeration; ids above it name no policy.
inline constexpr PolicyId kMaxPolicyId = 733;
inline constexpr PolicyId kNoPolicyId = kMaxPolicyId + 1;

// How a policy's value is stored.
enum PolicyValueType : int32_t {
  kPolicyValueBoolean = 1,
  kPolicyValueInteger = 2,
  kPolicyValueString = 4,
};

// Bits of a policy's source mask; the highest set bit is where its value came from.
enum PolicySourceBit : uint32_t {
  kSourceDefault = 1,
  kSourceMsi = 2,
  kSourceGpo = 4,
  kSourceKdm = 8,
  kSourceWeb = 16,
  kSourceUserSettings = 32,
  kSourceMeetingRestriction = 64,
  kSourceMsiLocked = 128,
  kSourceGpoLocked = 256,
  kSourceKdmLocked = 512,
  kSourceWebLocked = 1024,
  kSourceDebug = 2048,
};

// One policy's current value.
class IPolicyValue {
 public:
  virtual ~IPolicyValue() = default;
  // A PolicyValueType.
  virtual int32_t GetType() const = 0;
  // Each getter is false when the value is of another type.
  virtual bool GetBoolean(bool* value) const = 0;          // slot 1
  virtual bool GetInteger(int64_t* value) const = 0;       // slot 2
  virtual bool GetString(Ruv::CStringW* value) const = 0;  // slot 4
};

// One policy as the store knows it.
class IPolicyItem {
 public:
  virtual ~IPolicyItem() = default;
  // False when an administrator enforces the value.
  virtual bool IsUserChangeable() const = 0;  // slot 1
  virtual IPolicyValue* GetValue() = 0;       // slot 3
  // True when the value is the user's own choice.
  virtual bool IsUserLevel() const = 0;  // slot 4
  // True when the value is only recommended.
  virtual bool IsRecommended() const = 0;  // slot 5
  // PolicySourceBit values of every source that set the policy.
  virtual uint32_t GetSourceMask() const = 0;  // slot 6
};

// Changes policies the way the client's own settings page does.
class IPolicyUpdater {
 public:
  virtual ~IPolicyUpdater() = default;
  // Sets a known policy to `value`; an empty value resets it to its default. `scope` is 1
  // for the user's own setting. Observers of the policy are told.
  virtual bool UpdatePolicy(const Ruv::CStringW& name, const Ruv::CStringW& value,
                            int32_t scope) = 0;  // slot 0
  // Resets every user-set policy to its default.
  virtual bool ResetAllPolicies() = 0;  // slot 1
};

class IPolicyValueTypeResolver {
 public:
  virtual ~IPolicyValueTypeResolver() = default;
  // A PolicyValueType, or 0 for an unknown id.
  virtual int32_t GetValueType(PolicyId id) = 0;  // slot 0
};

// The two sets of policies that have values: those set by any source, and those the
// device-management updates set.
class IConfiguredPolicySets {
 public:
  virtual ~IConfiguredPolicySets() = default;
  virtual std::set<PolicyId> GetConfiguredPolicies() = 0;  // slot 0
  virtual std::set<PolicyId> GetUpdatedPolicies() = 0;     // slot 1
};

class IPolicyProvider {
 public:
  virtual ~IPolicyProvider() = default;
  // slot 1: tells `observer` about changes of `ids`. The two flags are reserved (0). False for
  // a null observer. Adding an observer again widens its ids (it is still told once per
  // change); RemovePolicyObserver drops all of them.
  virtual bool AddPolicyObserver(IPolicyUpdateObserver* observer, const std::set<PolicyId>& ids,
                                 int32_t reserved1, int32_t reserved2) = 0;
  // slot 2
  virtual void RemovePolicyObserver(IPolicyUpdateObserver* observer) = 0;

  // False when the policy has no value of that type. `mandatory` may be null.
  virtual bool QueryBoolean(PolicyId id, bool* value, bool* mandatory) = 0;
  virtual bool QueryString(PolicyId id, Ruv::CStringW* value, bool* mandatory) = 0;
  // Stores a user value and, when it differs from the stored one, tells the observers of `id`
  // (OnPolicyUpdate({id})), except `skip` (may be null). False, and nothing changes, when an
  // administrator made the value mandatory. An observer may remove itself or another one
  // while it is told; a removed observer is not told any more.
  virtual bool UpdateUserBoolean(PolicyId id, bool value, IPolicyUpdateObserver* skip) = 0;
  virtual bool UpdateUserString(PolicyId id, const Ruv::CStringW& value,
                                IPolicyUpdateObserver* skip) = 0;

  // The store's catalogue and editing faces. A store that lacks one answers null (or no
  // policy); returned objects stay owned by the store and valid until its next change.
  // slot 3: the item of a policy, or null. `reserved` is 0.
  virtual IPolicyItem* GetPolicyItem(PolicyId /*id*/, int32_t /*reserved*/) { return nullptr; }
  // slot 16
  virtual IPolicyUpdater* GetPolicyUpdater() { return nullptr; }
  // slot 18
  virtual IPolicyValueTypeResolver* GetValueTypeResolver() { return nullptr; }
  // slot 19
  virtual IConfiguredPolicySets* GetConfiguredPolicySets() { return nullptr; }
  // The id of a known policy name (exact spelling); kNoPolicyId for any other name.
  virtual PolicyId QueryIdByName(const std::string& /*name*/) { return kNoPolicyId; }
  // The name of a known policy id; null for any other id. Owned by the store.
  virtual const char* QueryNameById(PolicyId /*id*/) { return nullptr; }
  // `effective` true: whether the policy has a value from any source; false: whether a
  // device-management update set it.
  virtual bool IsConfigured(PolicyId /*id*/, bool /*effective*/) { return false; }
};

// The installed store, or null.
IPolicyProvider* GetPolicyProvider();

// The id of a known policy name, or kNoPolicyId (also when no store is installed).
PolicyId QueryIDViaKnownStr(const std::string& name);
// The name of a known policy id, or null.
const char* QueryKnownStrViaID(PolicyId id);

}  // namespace kpref

namespace Ruv {

// See IPolicyProvider::IsConfigured; false when no store is installed.
bool IsPolicyConfigured(kpref::PolicyId id, bool effective);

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

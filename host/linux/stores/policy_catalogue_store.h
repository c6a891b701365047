// PolicyCatalogueStore: the host's policy store with its catalogue of known policies (id,
// name, value type, default) and the editing faces the policy view uses. Values live in the
// underlying PolicyStoreFile (<home>/policies.json); integers are kept there as decimal text.
//
// Where a value comes from: one set by an administrator (mandatory) shows the source "GPO"
// and cannot be changed by the user; one the user set shows "User settings"; otherwise the
// policy's default applies ("Default"). The configured set holds every policy with a value;
// the updated set holds those an administrator set.
//
// Thread-safety: main thread only. Items handed out stay valid until the next call.
#ifndef HOST_LINUX_POLICY_CATALOGUE_STORE_H_
#define HOST_LINUX_POLICY_CATALOGUE_STORE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "kpref/policy_provider.h"
#include "stores/policy_store_file.h"

namespace host::linux_host {

class PolicyCatalogueStore : public PolicyStoreFile,
                             private kpref::IPolicyUpdater,
                             private kpref::IPolicyValueTypeResolver,
                             private kpref::IConfiguredPolicySets {
 public:
  // One known policy.
  struct KnownPolicy {
    kpref::PolicyId id;
    const char* name;
    int32_t type;          // kpref::PolicyValueType
    const char* fallback;  // the default value as text; empty: no default
  };

  explicit PolicyCatalogueStore(std::string home);

  kpref::IPolicyItem* GetPolicyItem(kpref::PolicyId id, int32_t reserved) override;
  kpref::IPolicyUpdater* GetPolicyUpdater() override { return this; }
  kpref::IPolicyValueTypeResolver* GetValueTypeResolver() override { return this; }
  kpref::IConfiguredPolicySets* GetConfiguredPolicySets() override { return this; }
  kpref::PolicyId QueryIdByName(const std::string& name) override;
  const char* QueryNameById(kpref::PolicyId id) override;
  bool IsConfigured(kpref::PolicyId id, bool effective) override;

 private:
  class Item : public kpref::IPolicyItem, public kpref::IPolicyValue {
   public:
    bool IsUserChangeable() const override { return !mandatory; }
    kpref::IPolicyValue* GetValue() override { return this; }
    bool IsUserLevel() const override { return user; }
    bool IsRecommended() const override { return false; }
    uint32_t GetSourceMask() const override { return sourceMask; }
    int32_t GetType() const override { return type; }
    bool GetBoolean(bool* value) const override;
    bool GetInteger(int64_t* value) const override;
    bool GetString(Ruv::CStringW* value) const override;

    int32_t type = kpref::kPolicyValueString;
    std::string text;  // the value as text ("true"/"false" for booleans)
    bool mandatory = false;
    bool user = false;
    uint32_t sourceMask = kpref::kSourceDefault;
  };

  // kpref::IPolicyUpdater
  bool UpdatePolicy(const Ruv::CStringW& name, const Ruv::CStringW& value, int32_t scope) override;
  bool ResetAllPolicies() override;
  // kpref::IPolicyValueTypeResolver
  int32_t GetValueType(kpref::PolicyId id) override;
  // kpref::IConfiguredPolicySets
  std::set<kpref::PolicyId> GetConfiguredPolicies() override;
  std::set<kpref::PolicyId> GetUpdatedPolicies() override;

  static const KnownPolicy* Find(kpref::PolicyId id);
  // The current value of a known policy; false when it has none.
  bool Read(const KnownPolicy& policy, Item* item);

  std::map<kpref::PolicyId, Item> items_;  // handed out by GetPolicyItem
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_POLICY_CATALOGUE_STORE_H_

// PolicyCatalogStore: the policy store for unit tests with its catalogue and editing faces:
// known policies with names, value types, sources and levels, the two configured sets, the
// updater and the value-type resolver. Values set through MemoryPolicyStore stay separate
// (the observed policies and the update time stamp).
//
//   PolicyCatalogStore store;
//   host::InstallPolicyProvider(&store);
//   PolicyCatalogStore::Item& item = store.Define(7, "EnableAutoUpdate",
//   kpref::kPolicyValueBoolean); item.boolean = true; item.sourceMask = kpref::kSourceGpo;
//
// The updater records every call and applies it to the item of that name, with the Linux
// store's refusals: an item that is not user-changeable refuses every update; an empty value
// is recorded only, "1"/"0" set a boolean (other texts are refused), digits an integer, any
// text a string.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_POLICY_CATALOG_STORE_H_
#define HOST_TESTING_POLICY_CATALOG_STORE_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kpref/policy_provider.h"
#include "memory_policy_store.h"
#include "ruv/cstring.h"

namespace host::testing {

class PolicyCatalogStore : public MemoryPolicyStore,
                           private kpref::IPolicyUpdater,
                           private kpref::IPolicyValueTypeResolver,
                           private kpref::IConfiguredPolicySets {
 public:
  // A known policy; the test edits its fields directly.
  class Item : public kpref::IPolicyItem, public kpref::IPolicyValue {
   public:
    // kpref::IPolicyItem
    bool IsUserChangeable() const override { return userChangeable; }
    kpref::IPolicyValue* GetValue() override { return hasValue ? this : nullptr; }
    bool IsUserLevel() const override { return userLevel; }
    bool IsRecommended() const override { return recommended; }
    uint32_t GetSourceMask() const override { return sourceMask; }
    // kpref::IPolicyValue
    int32_t GetType() const override { return type; }
    bool GetBoolean(bool* value) const override;
    bool GetInteger(int64_t* value) const override;
    bool GetString(Ruv::CStringW* value) const override;

    std::string name;
    int32_t type = kpref::kPolicyValueString;
    bool boolean = false;
    int64_t integer = 0;
    Ruv::CStringW text;
    bool hasValue = true;
    uint32_t sourceMask = kpref::kSourceDefault;
    bool userChangeable = true;
    bool userLevel = false;
    bool recommended = false;
    bool inConfiguredSet = true;  // listed by GetConfiguredPolicies
    bool inUpdatedSet = false;    // listed by GetUpdatedPolicies
    bool configured = true;       // IsConfigured's answer, for either flag
  };

  struct UpdateCall {
    std::string name;
    std::string value;
    int32_t scope;
  };

  PolicyCatalogStore() = default;

  // Adds (or replaces) a known policy.
  Item& Define(kpref::PolicyId id, const std::string& name, int32_t type);
  // The item of a known id; REQUIRES: defined.
  Item& item(kpref::PolicyId id) { return items_.at(id); }

  const std::vector<UpdateCall>& update_calls() const { return update_calls_; }
  int reset_all_calls() const { return reset_all_calls_; }
  // Makes the editing faces missing (null), as in a store that lacks them.
  void set_editing_available(bool available) { editing_available_ = available; }
  void set_catalogue_available(bool available) { catalogue_available_ = available; }

  // kpref::IPolicyProvider, the catalogue and editing faces
  kpref::IPolicyItem* GetPolicyItem(kpref::PolicyId id, int32_t reserved) override;
  kpref::IPolicyUpdater* GetPolicyUpdater() override;
  kpref::IPolicyValueTypeResolver* GetValueTypeResolver() override;
  kpref::IConfiguredPolicySets* GetConfiguredPolicySets() override;
  kpref::PolicyId QueryIdByName(const std::string& name) override;
  const char* QueryNameById(kpref::PolicyId id) override;
  bool IsConfigured(kpref::PolicyId id, bool effective) override;

 private:
  // kpref::IPolicyUpdater
  bool UpdatePolicy(const Ruv::CStringW& name, const Ruv::CStringW& value, int32_t scope) override;
  bool ResetAllPolicies() override;
  // kpref::IPolicyValueTypeResolver
  int32_t GetValueType(kpref::PolicyId id) override;
  // kpref::IConfiguredPolicySets
  std::set<kpref::PolicyId> GetConfiguredPolicies() override;
  std::set<kpref::PolicyId> GetUpdatedPolicies() override;

  std::map<kpref::PolicyId, Item> items_;
  std::vector<UpdateCall> update_calls_;
  int reset_all_calls_ = 0;
  bool editing_available_ = true;
  bool catalogue_available_ = true;
};

}  // namespace host::testing

#endif  // HOST_TESTING_POLICY_CATALOG_STORE_H_

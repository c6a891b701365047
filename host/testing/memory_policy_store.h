// MemoryPolicyStore: the host's policy store for unit tests, in memory.
//
// A test sets policy values (with their mandatory flag) and removes them; the module reads them
// and updates user values. Every Set* call tells the observers registered for that id
// (OnPolicyUpdate with {id}), whether or not the value differs; UpdateUser* tells them, except
// its `skip` observer, when the value changed, as the contract says. Remove tells no one. A user
// update of a mandatory value fails and changes nothing. An observer may remove itself or others
// while it is told; removed observers are not told any more.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_MEMORY_POLICY_STORE_H_
#define HOST_TESTING_MEMORY_POLICY_STORE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "kpref/policy_provider.h"
#include "ruv/cstring.h"

namespace host::testing {

class MemoryPolicyStore : public kpref::IPolicyProvider {
 public:
  // One AddPolicyObserver call, as recorded.
  struct ObserverRegistration {
    kpref::IPolicyUpdateObserver* observer;
    std::set<kpref::PolicyId> ids;
    int32_t reserved1;
    int32_t reserved2;
  };

  MemoryPolicyStore() = default;
  MemoryPolicyStore(const MemoryPolicyStore&) = delete;
  MemoryPolicyStore& operator=(const MemoryPolicyStore&) = delete;

  // kpref::IPolicyProvider
  // Records the call; false for a null observer. A second call for the same observer widens
  // its ids.
  bool AddPolicyObserver(kpref::IPolicyUpdateObserver* observer,
                         const std::set<kpref::PolicyId>& ids, int32_t reserved1,
                         int32_t reserved2) override;
  void RemovePolicyObserver(kpref::IPolicyUpdateObserver* observer) override;
  bool QueryBoolean(kpref::PolicyId id, bool* value, bool* mandatory) override;
  bool QueryString(kpref::PolicyId id, Ruv::CStringW* value, bool* mandatory) override;
  // False (nothing stored, no one told) when updates fail or the value is mandatory.
  bool UpdateUserBoolean(kpref::PolicyId id, bool value,
                         kpref::IPolicyUpdateObserver* skip) override;
  bool UpdateUserString(kpref::PolicyId id, const Ruv::CStringW& value,
                        kpref::IPolicyUpdateObserver* skip) override;

  // Test side.
  void SetBoolean(kpref::PolicyId id, bool value, bool mandatory);
  void SetString(kpref::PolicyId id, const Ruv::CStringW& value, bool mandatory);
  void Remove(kpref::PolicyId id);
  void set_fail_user_updates(bool fail) { fail_user_updates_ = fail; }

  const std::vector<ObserverRegistration>& add_observer_calls() const {
    return add_observer_calls_;
  }
  bool IsObserving(const kpref::IPolicyUpdateObserver* observer) const;
  size_t observer_count() const { return observers_.size(); }

 private:
  struct Policy {
    std::variant<bool, Ruv::CStringW> value;
    bool mandatory = false;
  };

  void Store(kpref::PolicyId id, Policy policy, kpref::IPolicyUpdateObserver* skip);
  bool UpdateUser(kpref::PolicyId id, Policy policy, kpref::IPolicyUpdateObserver* skip);

  std::map<kpref::PolicyId, Policy> policies_;
  struct Observer {
    kpref::IPolicyUpdateObserver* observer;  // not owned
    std::set<kpref::PolicyId> ids;
  };

  // The registered observer, or null.
  const Observer* Find(const kpref::IPolicyUpdateObserver* observer) const;

  std::vector<Observer> observers_;  // in registration order, the order they are told in
  std::vector<ObserverRegistration> add_observer_calls_;
  bool fail_user_updates_ = false;
};

}  // namespace host::testing

#endif  // HOST_TESTING_MEMORY_POLICY_STORE_H_

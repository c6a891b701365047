// PolicyStoreFile: the host's policy store, boolean and string values by policy id, each with
// a mandatory flag, kept in <home>/policies.json as
// {"<id>": {"value": true | "text", "mandatory": false}, ...} ("mandatory" may be left out
// when false). Observers hear of every change this store makes to the ids they asked for.
// Several processes may share the file (see JsonFile): each change is decided on what the file
// holds at that moment, and reads follow what another process saved.
//
// Thread-safety: main thread only. Observers are not owned; one may remove itself or another
// while it is being told of a change.
#ifndef HOST_LINUX_POLICY_STORE_FILE_H_
#define HOST_LINUX_POLICY_STORE_FILE_H_

#include <json/json.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kpref/policy_provider.h"
#include "stores/json_file.h"

namespace host::linux_host {

class PolicyStoreFile : public kpref::IPolicyProvider {
 public:
  // Reads the policies of `home`, which must exist.
  explicit PolicyStoreFile(std::string home);

  bool AddPolicyObserver(kpref::IPolicyUpdateObserver* observer,
                         const std::set<kpref::PolicyId>& ids, int32_t reserved1,
                         int32_t reserved2) override;
  void RemovePolicyObserver(kpref::IPolicyUpdateObserver* observer) override;
  bool QueryBoolean(kpref::PolicyId id, bool* value, bool* mandatory) override;
  bool QueryString(kpref::PolicyId id, Ruv::CStringW* value, bool* mandatory) override;
  // A user value never replaces a mandatory one (false then).
  bool UpdateUserBoolean(kpref::PolicyId id, bool value,
                         kpref::IPolicyUpdateObserver* skip) override;
  bool UpdateUserString(kpref::PolicyId id, const Ruv::CStringW& value,
                        kpref::IPolicyUpdateObserver* skip) override;

  // Sets a policy the way an administrator does, mandatory or not. `value` is a boolean or a
  // string; false for anything else or when it cannot be saved.
  bool SetPolicy(kpref::PolicyId id, const Json::Value& value, bool mandatory);
  // Removes the user's own value of `id` (the policy's default applies again); observers are
  // told. False for a mandatory value or when the change cannot be saved.
  bool ClearUserValue(kpref::PolicyId id);

 private:
  using Observer = std::pair<kpref::IPolicyUpdateObserver*, std::set<kpref::PolicyId>>;

  // The entry of `id` as the file holds it now; null when it has none.
  const Json::Value* Find(kpref::PolicyId id);
  bool UpdateUser(kpref::PolicyId id, Json::Value value, kpref::IPolicyUpdateObserver* skip);
  // Saves the entry and, when it changed, tells the observers of `id` except `skip`. A `user`
  // value never replaces a mandatory one (false then).
  bool Store(kpref::PolicyId id, Json::Value value, bool mandatory, bool user,
             kpref::IPolicyUpdateObserver* skip);
  void Notify(kpref::PolicyId id, kpref::IPolicyUpdateObserver* skip);
  bool IsObserving(const kpref::IPolicyUpdateObserver* observer) const;

  const JsonFile file_;
  Json::Value policies_;
  std::vector<Observer> observers_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_POLICY_STORE_FILE_H_

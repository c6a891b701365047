/*
 * In-memory policy provider: typed values sit in a map by id, and observers sit in a vector in
 * registration order, each with the ids it watches. User writes go through UpdateUser, which
 * applies the failure and mandatory checks; test writes go straight to Store. Store is the only
 * method that notifies, and Remove bypasses it.
 */
#include "memory_policy_store.h"

#include <algorithm>
#include <utility>

namespace host::testing {

bool MemoryPolicyStore::AddPolicyObserver(kpref::IPolicyUpdateObserver* observer,
                                          const std::set<kpref::PolicyId>& ids, int32_t reserved1,
                                          int32_t reserved2) {
  // Recorded before the null check, so rejected registrations also appear in add_observer_calls.
  add_observer_calls_.push_back(ObserverRegistration{observer, ids, reserved1, reserved2});
  if (observer == nullptr) return false;
  for (Observer& registered : observers_) {
    if (registered.observer == observer) {
      // An existing registration is only widened, never narrowed; the reserved arguments of later
      // calls are recorded but not kept.
      registered.ids.insert(ids.begin(), ids.end());
      return true;
    }
  }
  observers_.push_back(Observer{observer, ids});
  return true;
}

void MemoryPolicyStore::RemovePolicyObserver(kpref::IPolicyUpdateObserver* observer) {
  // Drops the whole registration whatever ids it had; an unregistered observer leaves the vector
  // unchanged.
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [observer](const Observer& o) { return o.observer == observer; }),
                   observers_.end());
}

const MemoryPolicyStore::Observer* MemoryPolicyStore::Find(
    const kpref::IPolicyUpdateObserver* observer) const {
  for (const Observer& registered : observers_) {
    if (registered.observer == observer) return &registered;
  }
  return nullptr;
}

bool MemoryPolicyStore::QueryBoolean(kpref::PolicyId id, bool* value, bool* mandatory) {
  const auto it = policies_.find(id);
  if (it == policies_.end() || value == nullptr) return false;
  // A value stored as the other type reads as absent: QueryBoolean on a string policy returns
  // false and leaves *value untouched.
  const bool* stored = std::get_if<bool>(&it->second.value);
  if (stored == nullptr) return false;
  *value = *stored;
  if (mandatory != nullptr) *mandatory = it->second.mandatory;
  return true;
}

bool MemoryPolicyStore::QueryString(kpref::PolicyId id, Ruv::CStringW* value, bool* mandatory) {
  const auto it = policies_.find(id);
  if (it == policies_.end() || value == nullptr) return false;
  const Ruv::CStringW* stored = std::get_if<Ruv::CStringW>(&it->second.value);
  if (stored == nullptr) return false;
  *value = *stored;
  if (mandatory != nullptr) *mandatory = it->second.mandatory;
  return true;
}

bool MemoryPolicyStore::UpdateUserBoolean(kpref::PolicyId id, bool value,
                                          kpref::IPolicyUpdateObserver* skip) {
  // User values are stored as not mandatory, so a user's own earlier write never blocks a later
  // user update.
  return UpdateUser(id, Policy{value, false}, skip);
}

bool MemoryPolicyStore::UpdateUserString(kpref::PolicyId id, const Ruv::CStringW& value,
                                         kpref::IPolicyUpdateObserver* skip) {
  return UpdateUser(id, Policy{value, false}, skip);
}

void MemoryPolicyStore::SetBoolean(kpref::PolicyId id, bool value, bool mandatory) {
  Store(id, Policy{value, mandatory}, nullptr);
}

void MemoryPolicyStore::SetString(kpref::PolicyId id, const Ruv::CStringW& value, bool mandatory) {
  Store(id, Policy{value, mandatory}, nullptr);
}

void MemoryPolicyStore::Remove(kpref::PolicyId id) { policies_.erase(id); }

bool MemoryPolicyStore::IsObserving(const kpref::IPolicyUpdateObserver* observer) const {
  return Find(observer) != nullptr;
}

bool MemoryPolicyStore::UpdateUser(kpref::PolicyId id, Policy policy,
                                   kpref::IPolicyUpdateObserver* skip) {
  if (fail_user_updates_) return false;
  const auto it = policies_.find(id);
  // A mandatory value blocks the update even when the new value equals it.
  if (it != policies_.end() && it->second.mandatory) return false;
  // An equal value succeeds without notifying anyone. Variant equality also needs the same type,
  // so writing true over a string policy replaces it and notifies.
  if (it != policies_.end() && it->second.value == policy.value) return true;
  Store(id, std::move(policy), skip);
  return true;
}

void MemoryPolicyStore::Store(kpref::PolicyId id, Policy policy,
                              kpref::IPolicyUpdateObserver* skip) {
  policies_[id] = std::move(policy);
  // An observer may add or remove observers while it is told.
  std::vector<kpref::IPolicyUpdateObserver*> to_tell;
  // Targets are gathered first because OnPolicyUpdate may change observers_ and invalidate
  // iterators into it.
  for (const Observer& registered : observers_) {
    if (registered.observer != skip && registered.ids.count(id) != 0) {
      to_tell.push_back(registered.observer);
    }
  }
  // Each notification carries only this one id, even for observers that watch several.
  const std::set<kpref::PolicyId> changed = {id};
  for (kpref::IPolicyUpdateObserver* observer : to_tell) {
    // Each target is looked up again, so one removed or narrowed by an earlier callback is
    // skipped; observers added during the loop are not told this change.
    const Observer* registered = Find(observer);
    if (registered == nullptr || registered->ids.count(id) == 0) continue;
    observer->OnPolicyUpdate(changed);
  }
}

}  // namespace host::testing

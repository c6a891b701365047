/*
 * Keeps policy entries in a JsonFile whose sanitizer, KeepPolicies, drops malformed ids and
 * entries. policies_ caches the object: Find reloads it when another process saved. Store and
 * ClearUserValue decide inside JsonFile::Update on what the file holds at that moment, and receive
 * back what was saved. After a change they are saved with, Notify tells the observers registered
 * for that id, except the one the caller names.
 */
#include "stores/policy_store_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace host::linux_host {
namespace {

constexpr char kValue[] = "value";
constexpr char kMandatory[] = "mandatory";

// Accepts only the canonical decimal form of an int32. The length cap of 11 fits "-2147483648".
// The to_string round trip refuses "007", "+5", " 5" and "-0". "2147483648" parses but exceeds
// INT32_MAX, so it is refused.
bool IsPolicyId(const std::string& text) {
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  errno = 0;
  const long id = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && id >= INT32_MIN && id <= INT32_MAX &&
         std::to_string(id) == text;
}

// Why `entry` cannot be a policy entry, or null when it can; drops unknown members first.
const char* CheckEntry(const std::string& id, Json::Value* entry,
                       std::vector<JsonFile::Dropped>* dropped) {
  // A non-object is rejected whole. Otherwise stray members are dropped and reported even when the
  // entry is then rejected for a bad value.
  if (!entry->isObject()) return "a policy must be an object";
  for (const std::string& member : entry->getMemberNames()) {
    if (member == kValue || member == kMandatory) continue;
    dropped->push_back({id + "/" + member, "not a member of a policy"});
    entry->removeMember(member);
  }
  const Json::Value* value = FindMember(*entry, kValue);
  const Json::Value* mandatory = FindMember(*entry, kMandatory);
  // Numbers are refused, so integers must be stored as text. A missing "mandatory" is allowed;
  // readers see it as false through asBool on a null value.
  if (value == nullptr || !(value->isBool() || value->isString())) {
    return "\"value\" must be true, false or a text";
  }
  if (mandatory != nullptr && !mandatory->isBool()) return "\"mandatory\" must be true or false";
  return nullptr;
}

// getMemberNames returns a copy, so removing members inside the loop does not disturb it. A
// rejected entry drops its whole id with one reason.
void KeepPolicies(Json::Value* root, std::vector<JsonFile::Dropped>* dropped) {
  for (const std::string& id : root->getMemberNames()) {
    const char* why = IsPolicyId(id) ? CheckEntry(id, &(*root)[id], dropped)
                                     : "a policy id must be a decimal 32-bit number";
    if (why == nullptr) continue;
    dropped->push_back({id, why});
    root->removeMember(id);
  }
}

}  // namespace

// file_ is declared before policies_, so it exists when Load() is called here.
PolicyStoreFile::PolicyStoreFile(std::string home)
    : file_(home + "/policies.json", KeepPolicies), policies_(file_.Load()) {}

bool PolicyStoreFile::AddPolicyObserver(kpref::IPolicyUpdateObserver* observer,
                                        const std::set<kpref::PolicyId>& ids, int32_t /*reserved1*/,
                                        int32_t /*reserved2*/) {
  // An observer already present gets the new ids merged into its set instead of a second record,
  // so it is told once per change.
  if (observer == nullptr) return false;
  const auto it = std::find_if(observers_.begin(), observers_.end(),
                               [observer](const Observer& o) { return o.first == observer; });
  if (it != observers_.end()) {
    it->second.insert(ids.begin(), ids.end());
  } else {
    observers_.emplace_back(observer, ids);
  }
  return true;
}

// Removes the observer with all its ids; an unknown observer is a no-op.
void PolicyStoreFile::RemovePolicyObserver(kpref::IPolicyUpdateObserver* observer) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [observer](const Observer& o) { return o.first == observer; }),
                   observers_.end());
}

bool PolicyStoreFile::QueryBoolean(kpref::PolicyId id, bool* value, bool* mandatory) {
  const Json::Value* entry = Find(id);
  // A string value makes this return false, just as a boolean makes QueryString return false, so
  // callers try both, as Read does.
  if (entry == nullptr || !(*entry)[kValue].isBool()) return false;
  if (value != nullptr) *value = (*entry)[kValue].asBool();
  if (mandatory != nullptr) *mandatory = (*entry)[kMandatory].asBool();
  return true;
}

bool PolicyStoreFile::QueryString(kpref::PolicyId id, Ruv::CStringW* value, bool* mandatory) {
  const Json::Value* entry = Find(id);
  if (entry == nullptr || !(*entry)[kValue].isString()) return false;
  if (value != nullptr) *value = ruv_str_convert::Utf8ToWide((*entry)[kValue].asString());
  if (mandatory != nullptr) *mandatory = (*entry)[kMandatory].asBool();
  return true;
}

bool PolicyStoreFile::UpdateUserBoolean(kpref::PolicyId id, bool value,
                                        kpref::IPolicyUpdateObserver* skip) {
  return UpdateUser(id, Json::Value(value), skip);
}

bool PolicyStoreFile::UpdateUserString(kpref::PolicyId id, const Ruv::CStringW& value,
                                       kpref::IPolicyUpdateObserver* skip) {
  return UpdateUser(id, Json::Value(ruv_str_convert::WideToUtf8(value)), skip);
}

// user is false, so this may replace a mandatory entry, including with a non-mandatory one. No
// observer is skipped.
bool PolicyStoreFile::SetPolicy(kpref::PolicyId id, const Json::Value& value, bool mandatory) {
  if (!value.isBool() && !value.isString()) return false;
  return Store(id, value, mandatory, /*user=*/false, nullptr);
}

// A missing entry is not an error: nothing is written, mandatory stays false, and the result is
// Update's. A mandatory entry is kept and gives false. Observers hear only of a real removal.
bool PolicyStoreFile::ClearUserValue(kpref::PolicyId id) {
  const std::string key = std::to_string(id);
  bool mandatory = false;
  bool removed = false;
  const bool saved = file_.Update(
      [&](Json::Value* root) {
        const Json::Value* entry = FindMember(*root, key);
        if (entry == nullptr) return false;
        mandatory = (*entry)[kMandatory].asBool();
        removed = !mandatory;
        if (removed) root->removeMember(key);
        return removed;
      },
      &policies_);
  if (!saved) return false;
  if (removed) Notify(id, nullptr);
  return !mandatory;
}

const Json::Value* PolicyStoreFile::Find(kpref::PolicyId id) {
  // The returned pointer points into policies_, so the next reload or write makes it dangle.
  if (file_.ChangedOnDisk()) policies_ = file_.Load();
  return FindMember(policies_, std::to_string(id));
}

bool PolicyStoreFile::UpdateUser(kpref::PolicyId id, Json::Value value,
                                 kpref::IPolicyUpdateObserver* skip) {
  return Store(id, std::move(value), /*mandatory=*/false, /*user=*/true, skip);
}

bool PolicyStoreFile::Store(kpref::PolicyId id, Json::Value value, bool mandatory, bool user,
                            kpref::IPolicyUpdateObserver* skip) {
  // "mandatory" is always written, so an old {"value":true} differs from the new
  // {"value":true,"mandatory":false}. That entry is rewritten and its observers are told once.
  Json::Value entry(Json::objectValue);
  entry[kValue] = std::move(value);
  entry[kMandatory] = mandatory;
  const std::string key = std::to_string(id);
  bool refused = false;
  bool changed = false;
  // Decided on what the file holds now: another process may have changed it since.
  const bool saved = file_.Update(
      [&](Json::Value* root) {
        const Json::Value* old = FindMember(*root, key);
        // Only user writes are refused by a mandatory entry; SetPolicy passes user false and
        // overrides it.
        refused = user && old != nullptr && (*old)[kMandatory].asBool();
        changed = !refused && (old == nullptr || *old != entry);
        if (changed) (*root)[key] = entry;
        return changed;
      },
      &policies_);
  // An unchanged value still returns true, without telling anyone.
  if (!saved || refused) return false;
  if (changed) Notify(id, skip);
  return true;
}

void PolicyStoreFile::Notify(kpref::PolicyId id, kpref::IPolicyUpdateObserver* skip) {
  // The list is gathered first because a callback may add or remove observers and so change the
  // vector under the loop.
  std::vector<kpref::IPolicyUpdateObserver*> told;
  for (const Observer& observer : observers_) {
    if (observer.first != skip && observer.second.count(id) != 0) told.push_back(observer.first);
  }
  // Each notification carries exactly one id.
  const std::set<kpref::PolicyId> changed = {id};
  for (kpref::IPolicyUpdateObserver* observer : told) {
    // An earlier observer may have removed this one.
    if (IsObserving(observer)) observer->OnPolicyUpdate(changed);
  }
}

// Compares pointers only; an observer removed and added again counts as observing.
bool PolicyStoreFile::IsObserving(const kpref::IPolicyUpdateObserver* observer) const {
  return std::any_of(observers_.begin(), observers_.end(),
                     [observer](const Observer& o) { return o.first == observer; });
}

}  // namespace host::linux_host

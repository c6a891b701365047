#include "policy_store_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace host::linux_host {
namespace {

constexpr char kValue[] = "value";
constexpr char kMandatory[] = "mandatory";

bool IsPolicyId(const std::string& text) {
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  errno = 0;
  const long id = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && id >= INT32_MIN && id <= INT32_MAX &&
         std::to_string(id) == text;
}

bool IsPolicyTable(const Json::Value& root) {
  for (const std::string& id : root.getMemberNames()) {
    const Json::Value& entry = root[id];
    if (!IsPolicyId(id) || !entry.isObject()) return false;
    for (const std::string& member : entry.getMemberNames()) {
      if (member != kValue && member != kMandatory) return false;
    }
    const Json::Value* value = FindMember(entry, kValue);
    const Json::Value* mandatory = FindMember(entry, kMandatory);
    if (value == nullptr || !(value->isBool() || value->isString())) return false;
    if (mandatory != nullptr && !mandatory->isBool()) return false;
  }
  return true;
}

}  // namespace

PolicyStoreFile::PolicyStoreFile(std::string home)
    : file_(home + "/policies.json", IsPolicyTable), policies_(file_.Load()) {}

bool PolicyStoreFile::AddPolicyObserver(kpref::IPolicyUpdateObserver* observer,
                                        const std::set<kpref::PolicyId>& ids, int32_t /*reserved1*/,
                                        int32_t /*reserved2*/) {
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

void PolicyStoreFile::RemovePolicyObserver(kpref::IPolicyUpdateObserver* observer) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [observer](const Observer& o) { return o.first == observer; }),
                   observers_.end());
}

bool PolicyStoreFile::QueryBoolean(kpref::PolicyId id, bool* value, bool* mandatory) {
  const Json::Value* entry = Find(id);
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

bool PolicyStoreFile::SetPolicy(kpref::PolicyId id, const Json::Value& value, bool mandatory) {
  if (!value.isBool() && !value.isString()) return false;
  return Store(id, value, mandatory, nullptr);
}

bool PolicyStoreFile::ClearUserValue(kpref::PolicyId id) {
  const Json::Value* entry = Find(id);
  if (entry == nullptr) return true;
  if ((*entry)[kMandatory].asBool()) return false;
  Json::Value updated = policies_;
  updated.removeMember(std::to_string(id));
  if (!file_.Save(updated)) return false;
  policies_ = std::move(updated);
  Notify(id, nullptr);
  return true;
}

const Json::Value* PolicyStoreFile::Find(kpref::PolicyId id) const {
  return FindMember(policies_, std::to_string(id));
}

bool PolicyStoreFile::UpdateUser(kpref::PolicyId id, Json::Value value,
                                 kpref::IPolicyUpdateObserver* skip) {
  const Json::Value* entry = Find(id);
  if (entry != nullptr && (*entry)[kMandatory].asBool()) return false;
  return Store(id, std::move(value), false, skip);
}

bool PolicyStoreFile::Store(kpref::PolicyId id, Json::Value value, bool mandatory,
                            kpref::IPolicyUpdateObserver* skip) {
  Json::Value entry(Json::objectValue);
  entry[kValue] = std::move(value);
  entry[kMandatory] = mandatory;
  const std::string key = std::to_string(id);
  const Json::Value* old = Find(id);
  if (old != nullptr && *old == entry) return true;

  Json::Value updated = policies_;
  updated[key] = std::move(entry);
  if (!file_.Save(updated)) return false;
  policies_ = std::move(updated);
  Notify(id, skip);
  return true;
}

void PolicyStoreFile::Notify(kpref::PolicyId id, kpref::IPolicyUpdateObserver* skip) {
  std::vector<kpref::IPolicyUpdateObserver*> told;
  for (const Observer& observer : observers_) {
    if (observer.first != skip && observer.second.count(id) != 0) told.push_back(observer.first);
  }
  const std::set<kpref::PolicyId> changed = {id};
  for (kpref::IPolicyUpdateObserver* observer : told) {
    // An earlier observer may have removed this one.
    if (IsObserving(observer)) observer->OnPolicyUpdate(changed);
  }
}

bool PolicyStoreFile::IsObserving(const kpref::IPolicyUpdateObserver* observer) const {
  return std::any_of(observers_.begin(), observers_.end(),
                     [observer](const Observer& o) { return o.first == observer; });
}

}  // namespace host::linux_host

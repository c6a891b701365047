/*
 * Catalogue of known policies by id, where each Item is both the policy item and its value, kept
 * apart from MemoryPolicyStore's values. The updater, resolver and configured-set getters return
 * this object itself, or null when the test switches that face off. UpdatePolicy finds an item by
 * name and edits its fields in place, so later GetPolicyItem reads see the change.
 */
#include "policy_catalog_store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace host::testing {

bool PolicyCatalogStore::Item::GetBoolean(bool* value) const {
  // Typed getters succeed only for the declared type, so an integer item answers false to
  // GetBoolean even though its boolean field holds a value.
  if (type != kpref::kPolicyValueBoolean || value == nullptr) return false;
  *value = boolean;
  return true;
}

bool PolicyCatalogStore::Item::GetInteger(int64_t* value) const {
  if (type != kpref::kPolicyValueInteger || value == nullptr) return false;
  *value = integer;
  return true;
}

bool PolicyCatalogStore::Item::GetString(Ruv::CStringW* value) const {
  if (type != kpref::kPolicyValueString || value == nullptr) return false;
  *value = text;
  return true;
}

PolicyCatalogStore::Item& PolicyCatalogStore::Define(kpref::PolicyId id, const std::string& name,
                                                     int32_t type) {
  // Resetting to a default Item first means redefining an id drops all earlier field edits. The
  // returned reference stays valid across later inserts because std::map does not move its
  // elements.
  Item& item = items_[id];
  item = Item();
  item.name = name;
  item.type = type;
  return item;
}

kpref::IPolicyItem* PolicyCatalogStore::GetPolicyItem(kpref::PolicyId id, int32_t /*reserved*/) {
  const auto it = items_.find(id);
  return it != items_.end() ? &it->second : nullptr;
}

kpref::IPolicyUpdater* PolicyCatalogStore::GetPolicyUpdater() {
  return editing_available_ ? this : nullptr;
}

kpref::IPolicyValueTypeResolver* PolicyCatalogStore::GetValueTypeResolver() {
  return editing_available_ ? this : nullptr;
}

kpref::IConfiguredPolicySets* PolicyCatalogStore::GetConfiguredPolicySets() {
  return catalogue_available_ ? this : nullptr;
}

kpref::PolicyId PolicyCatalogStore::QueryIdByName(const std::string& name) {
  // Linear scan in id order; when two items share a name, the lowest id wins.
  for (const auto& [id, item] : items_) {
    if (item.name == name) return id;
  }
  return kpref::kNoPolicyId;
}

const char* PolicyCatalogStore::QueryNameById(kpref::PolicyId id) {
  const auto it = items_.find(id);
  return it != items_.end() ? it->second.name.c_str() : nullptr;
}

bool PolicyCatalogStore::IsConfigured(kpref::PolicyId id, bool /*effective*/) {
  const auto it = items_.find(id);
  return it != items_.end() && it->second.configured;
}

bool PolicyCatalogStore::UpdatePolicy(const Ruv::CStringW& name, const Ruv::CStringW& value,
                                      int32_t scope) {
  const std::string utf8_name = ruv_str_convert::WideToUtf8(name);
  const std::string utf8_value = ruv_str_convert::WideToUtf8(value);
  // Recorded before any check, so unknown names and refused values also appear in update_calls.
  update_calls_.push_back(UpdateCall{utf8_name, utf8_value, scope});
  const kpref::PolicyId id = QueryIdByName(utf8_name);
  if (id == kpref::kNoPolicyId) return false;
  // at() cannot throw here, because the id was just found in items_.
  Item& target = items_.at(id);
  if (!target.userChangeable) return false;
  // An empty value succeeds without touching the item.
  if (utf8_value.empty()) return true;
  switch (target.type) {
    case kpref::kPolicyValueBoolean:
      if (utf8_value != "1" && utf8_value != "0") return false;
      target.boolean = utf8_value == "1";
      return true;
    case kpref::kPolicyValueInteger:
      // Only plain digits pass, so "-5" and "+5" are refused and "007" stores 7; a digit string
      // beyond the int64 range makes strtoll return LLONG_MAX.
      if (!std::all_of(utf8_value.begin(), utf8_value.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return false;
      }
      target.integer = std::strtoll(utf8_value.c_str(), nullptr, 10);
      return true;
    default:
      // Every type other than boolean and integer stores the original wide value, not the UTF-8
      // copy.
      target.text = value;
      return true;
  }
}

bool PolicyCatalogStore::ResetAllPolicies() {
  // Only counted; no item value is changed.
  ++reset_all_calls_;
  return true;
}

int32_t PolicyCatalogStore::GetValueType(kpref::PolicyId id) {
  const auto it = items_.find(id);
  // Unknown ids report type 0.
  return it != items_.end() ? it->second.type : 0;
}

std::set<kpref::PolicyId> PolicyCatalogStore::GetConfiguredPolicies() {
  std::set<kpref::PolicyId> ids;
  for (const auto& [id, item] : items_) {
    if (item.inConfiguredSet) ids.insert(id);
  }
  return ids;
}

std::set<kpref::PolicyId> PolicyCatalogStore::GetUpdatedPolicies() {
  std::set<kpref::PolicyId> ids;
  for (const auto& [id, item] : items_) {
    if (item.inUpdatedSet) ids.insert(id);
  }
  return ids;
}

}  // namespace host::testing

/*
 * Serves a fixed table of known policies on top of PolicyStoreFile. Names, ids and types come from
 * the table, and values come from QueryBoolean or QueryString, with the table's default when the
 * file holds none. GetPolicyItem builds an Item on each call and keeps it in items_ so the pointer
 * it returns stays usable. UpdatePolicy checks text against the policy's type before writing a
 * user value, and the configured sets are computed by reading every known policy.
 */
#include "stores/policy_catalogue_store.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace host::linux_host {
namespace {

using KnownPolicy = PolicyCatalogueStore::KnownPolicy;

// The client's known policies, in id order.
constexpr KnownPolicy kKnownPolicies[] = {
    {7, "EnableAutoUpdate", kpref::kPolicyValueBoolean, "true"},
    {30, "MaxVideoBitrateKbps", kpref::kPolicyValueInteger, "2500"},
    {41, "ProxyServer", kpref::kPolicyValueString, ""},
    {56, "DisableChat", kpref::kPolicyValueBoolean, "false"},
    {kpref::kPolicyLocalData, "DiagnosticPageLocalData", kpref::kPolicyValueString, ""},
    {kpref::kPolicyDataViewStatus, "EnableDataViewer", kpref::kPolicyValueBoolean, "false"},
    // Off while unset: the module reads policy 92 as off unless it holds true.
    {kpref::kPolicyTpStatEnable, "EnableTelemetryStatistics", kpref::kPolicyValueBoolean, "false"},
    {kpref::kPolicyUpdateTimestamp, "PolicyUpdateTimestamp", kpref::kPolicyValueString, ""},
    {733, "AllowAdvancedDiagnostics", kpref::kPolicyValueBoolean, "true"},
};

// Requires at least one ASCII digit and nothing else, so no sign is accepted: "2500" passes, while
// "" and "-5" fail. The unsigned char keeps isdigit defined for bytes above 127.
bool IsDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

// Any stored text other than "true" reads as false.
bool PolicyCatalogueStore::Item::GetBoolean(bool* value) const {
  if (type != kpref::kPolicyValueBoolean || value == nullptr) return false;
  *value = text == "true";
  return true;
}

// Digits are checked before strtoll, so text such as "12a" is refused rather than read as 12.
bool PolicyCatalogueStore::Item::GetInteger(int64_t* value) const {
  if (type != kpref::kPolicyValueInteger || value == nullptr || !IsDigits(text)) return false;
  *value = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

bool PolicyCatalogueStore::Item::GetString(Ruv::CStringW* value) const {
  if (type != kpref::kPolicyValueString || value == nullptr) return false;
  *value = ruv_str_convert::Utf8ToWide(text);
  return true;
}

PolicyCatalogueStore::PolicyCatalogueStore(std::string home) : PolicyStoreFile(std::move(home)) {}

// Linear search over the table; null for an id it does not list.
const KnownPolicy* PolicyCatalogueStore::Find(kpref::PolicyId id) {
  for (const KnownPolicy& policy : kKnownPolicies) {
    if (policy.id == id) return &policy;
  }
  return nullptr;
}

// Tries the stored value as a boolean first, then as text; integer policies are stored as text.
// With no stored value the table default applies: the item stays neither mandatory nor user with
// only kSourceDefault. An empty default means "no value". Example: MaxVideoBitrateKbps unset gives
// "2500" and true, while ProxyServer unset gives false.
bool PolicyCatalogueStore::Read(const KnownPolicy& policy, Item* item) {
  *item = Item();
  item->type = policy.type;
  bool mandatory = false;
  bool flag = false;
  Ruv::CStringW text;
  if (QueryBoolean(policy.id, &flag, &mandatory)) {
    item->text = flag ? "true" : "false";
  } else if (QueryString(policy.id, &text, &mandatory)) {
    item->text = ruv_str_convert::WideToUtf8(text);
  } else {
    item->text = policy.fallback;
    return !item->text.empty();
  }
  item->mandatory = mandatory;
  item->user = !mandatory;
  // The default bit is always set, plus the locked bit for a mandatory value or the user bit
  // otherwise.
  item->sourceMask =
      kpref::kSourceDefault | (mandatory ? kpref::kSourceGpoLocked : kpref::kSourceUserSettings);
  return true;
}

kpref::IPolicyItem* PolicyCatalogueStore::GetPolicyItem(kpref::PolicyId id, int32_t /*reserved*/) {
  const KnownPolicy* policy = Find(id);
  Item item;
  if (policy == nullptr || !Read(*policy, &item)) return nullptr;
  // items_[id] reuses one map node per id, so a later call for the same id overwrites the Item an
  // earlier caller still points to.
  Item& kept = items_[id];
  kept = std::move(item);
  return &kept;
}

kpref::PolicyId PolicyCatalogueStore::QueryIdByName(const std::string& name) {
  for (const KnownPolicy& policy : kKnownPolicies) {
    if (name == policy.name) return policy.id;
  }
  return kpref::kNoPolicyId;
}

const char* PolicyCatalogueStore::QueryNameById(kpref::PolicyId id) {
  const KnownPolicy* policy = Find(id);
  return policy != nullptr ? policy->name : nullptr;
}

// A value includes a non-empty table default. With effective true, every policy Read finds counts;
// with effective false, only mandatory stored values count.
bool PolicyCatalogueStore::IsConfigured(kpref::PolicyId id, bool effective) {
  const KnownPolicy* policy = Find(id);
  Item item;
  if (policy == nullptr || !Read(*policy, &item)) return false;
  return effective || item.mandatory;
}

bool PolicyCatalogueStore::UpdatePolicy(const Ruv::CStringW& name, const Ruv::CStringW& value,
                                        int32_t /*scope*/) {
  // The name goes through its id, so only names listed in the table reach a write.
  const KnownPolicy* policy = Find(QueryIdByName(ruv_str_convert::WideToUtf8(name)));
  if (policy == nullptr) return false;
  // An empty value means "clear": it removes the user's value and fails when a mandatory one is
  // set.
  if (value.IsEmpty()) return ClearUserValue(policy->id);
  const std::string text = ruv_str_convert::WideToUtf8(value);
  switch (policy->type) {
    case kpref::kPolicyValueBoolean:
      // Booleans are accepted only as "1" or "0" and stored as JSON true or false, so "true" is
      // refused here.
      if (text != "1" && text != "0") return false;
      return UpdateUserBoolean(policy->id, text == "1", nullptr);
    case kpref::kPolicyValueInteger:
      // Integers are stored as decimal text, which Read later returns through QueryString.
      return IsDigits(text) && UpdateUserString(policy->id, value, nullptr);
    default:
      return UpdateUserString(policy->id, value, nullptr);
  }
}

bool PolicyCatalogueStore::ResetAllPolicies() {
  bool all = true;
  // The call comes before `&& all`, so every policy is cleared even after an earlier failure. The
  // result is false if any was mandatory or could not be saved.
  for (const KnownPolicy& policy : kKnownPolicies) all = ClearUserValue(policy.id) && all;
  return all;
}

int32_t PolicyCatalogueStore::GetValueType(kpref::PolicyId id) {
  const KnownPolicy* policy = Find(id);
  return policy != nullptr ? policy->type : 0;
}

std::set<kpref::PolicyId> PolicyCatalogueStore::GetConfiguredPolicies() {
  std::set<kpref::PolicyId> ids;
  for (const KnownPolicy& policy : kKnownPolicies) {
    if (IsConfigured(policy.id, true)) ids.insert(policy.id);
  }
  return ids;
}

// Only mandatory stored values qualify here, since Read sets mandatory only from the file.
std::set<kpref::PolicyId> PolicyCatalogueStore::GetUpdatedPolicies() {
  std::set<kpref::PolicyId> ids;
  for (const KnownPolicy& policy : kKnownPolicies) {
    if (IsConfigured(policy.id, false)) ids.insert(policy.id);
  }
  return ids;
}

}  // namespace host::linux_host

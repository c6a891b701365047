#include "stores/policy_catalogue_store.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_home.h"

namespace host::linux_host {
namespace {

// Reads one known policy the way the policy view does.
struct Shown {
  std::string value;
  uint32_t source;
  bool changeable;
  bool user;
};

Shown Show(PolicyCatalogueStore& store, kpref::PolicyId id) {
  kpref::IPolicyItem* item = store.GetPolicyItem(id, 0);
  if (item == nullptr) return {"(none)", 0, false, false};
  kpref::IPolicyValue* value = item->GetValue();
  std::string text;
  bool flag = false;
  int64_t number = 0;
  Ruv::CStringW wide;
  if (value->GetBoolean(&flag)) text = flag ? "true" : "false";
  if (value->GetInteger(&number)) text = std::to_string(number);
  if (value->GetString(&wide)) text = ruv_str_convert::WideToUtf8(wide);
  return {text, item->GetSourceMask(), item->IsUserChangeable(), item->IsUserLevel()};
}

TEST(PolicyCatalogueStoreTest, KnownPoliciesByNameAndId) {
  TempHome home;
  PolicyCatalogueStore store(home.path());
  for (kpref::PolicyId id : {85, 91, 92, 124}) {
    const char* name = store.QueryNameById(id);
    ASSERT_NE(name, nullptr) << id;
    EXPECT_EQ(store.QueryIdByName(name), id);
  }
  EXPECT_EQ(store.QueryIdByName("NoSuchPolicy"), kpref::kNoPolicyId);
  EXPECT_EQ(store.QueryNameById(500), nullptr);
  EXPECT_EQ(store.GetValueTypeResolver()->GetValueType(30), kpref::kPolicyValueInteger);
}

TEST(PolicyCatalogueStoreTest, DefaultsUserValuesAndAdministratorValues) {
  TempHome home;
  {
    PolicyCatalogueStore store(home.path());
    const Shown fallback = Show(store, 7);
    EXPECT_EQ(fallback.value, "true");
    EXPECT_EQ(fallback.source, kpref::kSourceDefault);
    EXPECT_FALSE(fallback.user);
    EXPECT_EQ(Show(store, 41).value, "(none)");  // no value, no default

    kpref::IPolicyUpdater* updater = store.GetPolicyUpdater();
    EXPECT_TRUE(updater->UpdatePolicy(L"EnableAutoUpdate", L"0", 1));
    EXPECT_TRUE(updater->UpdatePolicy(L"MaxVideoBitrateKbps", L"3000", 1));
    EXPECT_FALSE(updater->UpdatePolicy(L"MaxVideoBitrateKbps", L"fast", 1));
    EXPECT_TRUE(store.SetPolicy(41, Json::Value("proxy:8080"), /*mandatory=*/true));
    EXPECT_FALSE(updater->UpdatePolicy(L"ProxyServer", L"other", 1));
  }
  PolicyCatalogueStore store(home.path());  // what was set persists
  const Shown user = Show(store, 7);
  EXPECT_EQ(user.value, "false");
  EXPECT_TRUE(user.user);
  EXPECT_EQ(user.source & kpref::kSourceUserSettings, kpref::kSourceUserSettings);
  EXPECT_EQ(Show(store, 30).value, "3000");
  const Shown enforced = Show(store, 41);
  EXPECT_EQ(enforced.value, "proxy:8080");
  EXPECT_FALSE(enforced.changeable);
  EXPECT_EQ(store.GetConfiguredPolicySets()->GetUpdatedPolicies(), std::set<kpref::PolicyId>{41});
  EXPECT_TRUE(store.GetConfiguredPolicySets()->GetConfiguredPolicies().count(7));
  EXPECT_FALSE(store.GetConfiguredPolicySets()->GetConfiguredPolicies().count(85));
}

TEST(PolicyCatalogueStoreTest, ResetsBringBackTheDefaultButKeepAdministratorValues) {
  TempHome home;
  PolicyCatalogueStore store(home.path());
  kpref::IPolicyUpdater* updater = store.GetPolicyUpdater();
  ASSERT_TRUE(updater->UpdatePolicy(L"EnableAutoUpdate", L"0", 1));
  ASSERT_TRUE(updater->UpdatePolicy(L"DisableChat", L"1", 1));
  ASSERT_TRUE(store.SetPolicy(41, Json::Value("proxy:8080"), true));

  EXPECT_TRUE(updater->UpdatePolicy(L"EnableAutoUpdate", L"", 1));
  EXPECT_EQ(Show(store, 7).value, "true");
  EXPECT_EQ(Show(store, 7).source, kpref::kSourceDefault);
  EXPECT_EQ(Show(store, 56).value, "true");

  updater->ResetAllPolicies();
  EXPECT_EQ(Show(store, 56).value, "false");
  EXPECT_EQ(Show(store, 41).value, "proxy:8080");
}

}  // namespace
}  // namespace host::linux_host

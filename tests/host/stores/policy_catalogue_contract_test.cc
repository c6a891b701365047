// The promises of the policy store's catalogue and editing faces, run against the unit tests'
// catalogue store and the Linux one alike: names and types of known policies, and which updates
// the policy view's updater refuses.
#include <gtest/gtest.h>

#include <string>

#include "policy_catalog_store.h"
#include "side_contract_test.h"
#include "stores/policy_catalogue_store.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

// Policies of the Linux catalogue, defined alike in the test catalogue.
constexpr kpref::PolicyId kAutoUpdate = 7;    // boolean
constexpr kpref::PolicyId kMaxBitrate = 30;   // integer
constexpr kpref::PolicyId kProxyServer = 41;  // string
constexpr kpref::PolicyId kDisableChat = 56;  // boolean, made mandatory by each side

struct FileCatalogueSide {
  FileCatalogueSide() { store.SetPolicy(kDisableChat, Json::Value(true), true); }
  kpref::IPolicyProvider& provider() { return store; }

  TempHome home;
  PolicyCatalogueStore store{home.path()};
};

struct TestCatalogueSide {
  TestCatalogueSide() {
    store.Define(kAutoUpdate, "EnableAutoUpdate", kpref::kPolicyValueBoolean);
    store.Define(kMaxBitrate, "MaxVideoBitrateKbps", kpref::kPolicyValueInteger);
    store.Define(kProxyServer, "ProxyServer", kpref::kPolicyValueString);
    host::testing::PolicyCatalogStore::Item& chat =
        store.Define(kDisableChat, "DisableChat", kpref::kPolicyValueBoolean);
    chat.boolean = true;
    chat.userChangeable = false;
  }
  kpref::IPolicyProvider& provider() { return store; }

  host::testing::PolicyCatalogStore store;
};

template <typename Side>
using PolicyCatalogueContractTest = SideContractTest<Side>;

using CatalogueSides = ::testing::Types<FileCatalogueSide, TestCatalogueSide>;
TYPED_TEST_SUITE(PolicyCatalogueContractTest, CatalogueSides);

TYPED_TEST(PolicyCatalogueContractTest, KnownPoliciesByNameIdAndType) {
  kpref::IPolicyProvider& provider = this->side_.provider();
  EXPECT_EQ(provider.QueryIdByName("MaxVideoBitrateKbps"), kMaxBitrate);
  for (const char* unknown : {"", "maxvideobitratekbps", "NoSuchPolicy"}) {
    EXPECT_EQ(provider.QueryIdByName(unknown), kpref::kNoPolicyId) << unknown;
  }
  EXPECT_STREQ(provider.QueryNameById(kProxyServer), "ProxyServer");
  EXPECT_EQ(provider.QueryNameById(9999), nullptr);
  kpref::IPolicyValueTypeResolver* types = provider.GetValueTypeResolver();
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(types->GetValueType(kAutoUpdate), kpref::kPolicyValueBoolean);
  EXPECT_EQ(types->GetValueType(kMaxBitrate), kpref::kPolicyValueInteger);
  EXPECT_EQ(types->GetValueType(9999), 0);
}

TYPED_TEST(PolicyCatalogueContractTest, TheUpdaterRefusesValuesOfTheWrongShape) {
  kpref::IPolicyProvider& provider = this->side_.provider();
  kpref::IPolicyUpdater* updater = provider.GetPolicyUpdater();
  ASSERT_NE(updater, nullptr);
  struct Case {
    const wchar_t* name;
    const wchar_t* value;
    bool accepted;
  };
  const Case cases[] = {
      {L"EnableAutoUpdate", L"0", true},       {L"EnableAutoUpdate", L"1", true},
      {L"EnableAutoUpdate", L"true", false},   {L"EnableAutoUpdate", L"2", false},
      {L"MaxVideoBitrateKbps", L"1200", true}, {L"MaxVideoBitrateKbps", L"-5", false},
      {L"MaxVideoBitrateKbps", L"12a", false}, {L"ProxyServer", L"proxy.example.test:3128", true},
      {L"DisableChat", L"0", false},  // an administrator enforces it
      {L"NoSuchPolicy", L"1", false},          {L"", L"1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ruv_str_convert::WideToUtf8(c.name) + "=" + ruv_str_convert::WideToUtf8(c.value));
    EXPECT_EQ(updater->UpdatePolicy(c.name, c.value, 1), c.accepted);
  }

  // What was accepted reads back through the items; the enforced value is unchanged.
  bool flag = false;
  int64_t number = 0;
  ASSERT_NE(provider.GetPolicyItem(kAutoUpdate, 0), nullptr);
  EXPECT_TRUE(provider.GetPolicyItem(kAutoUpdate, 0)->GetValue()->GetBoolean(&flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(provider.GetPolicyItem(kMaxBitrate, 0)->GetValue()->GetInteger(&number));
  EXPECT_EQ(number, 1200);
  kpref::IPolicyItem* chat = provider.GetPolicyItem(kDisableChat, 0);
  ASSERT_NE(chat, nullptr);
  EXPECT_FALSE(chat->IsUserChangeable());
  EXPECT_TRUE(chat->GetValue()->GetBoolean(&flag));
  EXPECT_TRUE(flag);
}

}  // namespace
}  // namespace host::linux_host

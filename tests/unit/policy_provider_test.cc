#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "business_unit_app.h"
#include "data_provider_fixture.h"
#include "device_management_double.h"
#include "diagnostic_task_types.h"
#include "policy_catalog_store.h"
#include "providers/diagnostic_policy_provider.h"
#include "ruv/client_version.h"

namespace diagnostic {
namespace {

using host::testing::PolicyCatalogStore;

class PolicyProviderTest : public DataProviderTest {
 protected:
  PolicyProviderTest() {
    host::InstallPolicyProvider(&store_);
    host_.message_queue().RegisterModule(&app_);
    app_.SetUnitObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject, &device_);
    device_.record = {"dev-1", "laptop",  "corp.example",
                      "token", "group-a", kdm::kEnrollmentSucceeded};
    host::SetCurrentVersion(L"6.4.3");
    store_.SetString(kpref::kPolicyUpdateTimestamp, L"2026-12-01 10:00", false);
    CreateFramework();
    provider_ = std::make_shared<CPolicyProvider>(framework_, kProviderPolicy);
  }
  ~PolicyProviderTest() override {
    // The framework leaves the store it observes before the store goes.
    provider_.reset();
    framework_.reset();
    host::SetCurrentVersion(L"");
  }

  // Starts a task the way the framework does: PostStartSuccess follows an accepted start.
  uint32_t Run(uint64_t task_id, const std::string& type, const Json::Value& extra = {}) {
    auto task = MakeTask(task_id, type, extra);
    const uint32_t code = provider_->StartDiagnostic(kCallId, task);
    if (code == 0) provider_->PostStartSuccess(kCallId, task);
    return code;
  }

  // The payload of the one data message posted since the last call, checking that the
  // finished message follows it.
  Json::Value TakePayload(uint64_t task_id) {
    const std::vector<Json::Value> posted = TakePosted();
    if (posted.size() != 2) {
      ADD_FAILURE() << "expected data and finished messages, got " << posted.size();
      return Json::Value();
    }
    EXPECT_EQ(posted[0]["msg_type"], "update");
    EXPECT_EQ(posted[0]["taskId"].asUInt64(), task_id);
    EXPECT_EQ(posted[1]["msg_type"], "stop");
    EXPECT_EQ(posted[1]["stopType"], "auto");
    EXPECT_EQ(posted[1]["taskId"].asUInt64(), task_id);
    return posted[0]["payload"];
  }

  static std::vector<std::string> Names(const Json::Value& entries) {
    std::vector<std::string> names;
    for (const Json::Value& entry : entries) names.push_back(entry["policyName"].asString());
    return names;
  }

  PolicyCatalogStore store_;
  host::testing::BusinessUnitApp app_;
  host::testing::DeviceManagementDouble device_;
  std::shared_ptr<CPolicyProvider> provider_;
};

TEST_F(PolicyProviderTest, PolicyDataCarriesEnrolmentVersionAndBothSets) {
  device_.record.status = kdm::kEnrollmentFailed;
  PolicyCatalogStore::Item& both = store_.Define(3, "DisableChat", kpref::kPolicyValueBoolean);
  both.boolean = true;
  both.inUpdatedSet = true;
  PolicyCatalogStore::Item& number = store_.Define(9, "MaxVideoRate", kpref::kPolicyValueInteger);
  number.integer = 1500;
  store_.Define(11, "ProxyServer", kpref::kPolicyValueString).text = L"proxy:8080";
  store_.Define(12, "EmptyText", kpref::kPolicyValueString);  // empty values are left out

  ASSERT_EQ(Run(5, "getPolicyData"), 0u);
  const std::vector<Json::Value> posted = host_.webview().PostedData();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted[0]["taskType"], "getPolicyData");
  EXPECT_EQ(posted[0]["context"]["tab"], "getPolicyData");
  EXPECT_EQ(posted[0]["jsCallId"], kCallId);
  const Json::Value payload = TakePayload(5);

  const Json::Value expected_kdm =
      Parse(R"({"deviceName":"laptop","deviceId":"dev-1","enrollmentDomain":"corp.example",)"
            R"("enrollmentToken":"token","enrollmentGroup":"group-a","status":"Failed"})");
  EXPECT_EQ(payload["kdm"], expected_kdm);
  EXPECT_EQ(payload["update"], Parse(R"({"version":"6.4.3","timestamp":"2026-12-01 10:00"})"));
  EXPECT_EQ(
      payload["policies"],
      Parse(
          R"([{"policyName":"DisableChat","policyValue":"true","source":"Default","level":""},)"
          R"({"policyName":"MaxVideoRate","policyValue":"1500","source":"Default","level":""},)"
          R"({"policyName":"ProxyServer","policyValue":"proxy:8080","source":"Default","level":""}])"));
  EXPECT_EQ(Names(payload["updatePolicies"]), std::vector<std::string>{"DisableChat"});
}

TEST_F(PolicyProviderTest, KdmPartNeedsAnEnrolmentToken) {
  device_.record.enrollmentToken.clear();
  ASSERT_EQ(Run(5, "getPolicyData"), 0u);
  EXPECT_FALSE(TakePayload(5).isMember("kdm"));

  device_.record = {"d", "n", "dom", "tok", "g", 7};
  ASSERT_EQ(Run(6, "getPolicyData"), 0u);
  EXPECT_EQ(TakePayload(6)["kdm"]["status"], "N/A");
}

TEST_F(PolicyProviderTest, SourceIsNamedByTheHighestBit) {
  struct Case {
    uint32_t mask;
    const char* source;
  };
  const Case cases[] = {
      {0, "unknown"},
      {1, "Default"},
      {2 | 1024, "Web"},
      {4, "GPO"},
      {8 | 4 | 1, "KDM"},
      {32 | 16, "User settings"},
      {64, "Restrict in-meeting features for users join meetings"},
      {128, "MSI"},
      {256 | 2, "GPO"},
      {512, "KDM"},
      {2048 | 4095, "Debug settings"},
  };
  kpref::PolicyId id = 1;
  for (const Case& c : cases) {
    PolicyCatalogStore::Item& item =
        store_.Define(id++, "Policy" + std::to_string(c.mask), kpref::kPolicyValueString);
    item.text = L"v";
    item.sourceMask = c.mask;
  }
  ASSERT_EQ(Run(5, "getPolicyData"), 0u);
  const Json::Value policies = TakePayload(5)["policies"];
  ASSERT_EQ(policies.size(), std::size(cases));
  for (Json::ArrayIndex i = 0; i < policies.size(); ++i) {
    EXPECT_EQ(policies[i]["source"], cases[i].source) << "mask " << cases[i].mask;
  }
}

TEST_F(PolicyProviderTest, LevelFollowsTheThreeFlagsInOrder) {
  struct Case {
    bool changeable, user, recommended;
    const char* level;
  };
  const Case cases[] = {
      {false, true, true, "Mandatory"},
      {true, true, true, "User"},
      {true, false, true, "Recommend"},
      {true, false, false, ""},
  };
  kpref::PolicyId id = 1;
  for (const Case& c : cases) {
    PolicyCatalogStore::Item& item =
        store_.Define(id, "Policy" + std::to_string(id), kpref::kPolicyValueString);
    ++id;
    item.text = L"v";
    item.userChangeable = c.changeable;
    item.userLevel = c.user;
    item.recommended = c.recommended;
  }
  ASSERT_EQ(Run(5, "getPolicyData"), 0u);
  const Json::Value policies = TakePayload(5)["policies"];
  ASSERT_EQ(policies.size(), std::size(cases));
  for (Json::ArrayIndex i = 0; i < policies.size(); ++i) {
    EXPECT_EQ(policies[i]["level"], cases[i].level) << "case " << i;
  }
}

TEST_F(PolicyProviderTest, SearchIsTrimmedAndLowerCasedAndSkipsUnconfigured) {
  store_.Define(1, "EnableAutoUpdate", kpref::kPolicyValueString).text = L"a";
  store_.Define(2, "AUTOUPDATECHANNEL", kpref::kPolicyValueString).text = L"b";
  store_.Define(3, "ProxyServer", kpref::kPolicyValueString).text = L"c";
  PolicyCatalogStore::Item& unconfigured =
      store_.Define(4, "AutoUpdateDelay", kpref::kPolicyValueString);
  unconfigured.text = L"d";
  unconfigured.configured = false;

  Json::Value params;
  params["policySearchName"] = "  AutoUpdate \t";
  ASSERT_EQ(Run(5, "getPolicyData", params), 0u);
  EXPECT_EQ(Names(TakePayload(5)["policies"]),
            (std::vector<std::string>{"EnableAutoUpdate", "AUTOUPDATECHANNEL"}));
}

TEST_F(PolicyProviderTest, UpdateChecksTheValueByItsType) {
  struct Case {
    int32_t type;
    const char* value;
    uint32_t code;
    const char* stored;  // what the updater receives; null when it is not called
  };
  const Case cases[] = {
      {kpref::kPolicyValueBoolean, "Yes", 0, "1"},
      {kpref::kPolicyValueBoolean, " ENABLE ", 0, "1"},
      {kpref::kPolicyValueBoolean, "true", 0, "1"},
      {kpref::kPolicyValueBoolean, "1", 0, "1"},
      {kpref::kPolicyValueBoolean, "No", 0, "0"},
      {kpref::kPolicyValueBoolean, "Disable", 0, "0"},
      {kpref::kPolicyValueBoolean, "FALSE", 0, "0"},
      {kpref::kPolicyValueBoolean, "0", 0, "0"},
      {kpref::kPolicyValueBoolean, "on", 106043, nullptr},
      {kpref::kPolicyValueBoolean, "", 106043, nullptr},
      {kpref::kPolicyValueInteger, "1500", 0, "1500"},
      {kpref::kPolicyValueInteger, "15a0", 106043, nullptr},
      {kpref::kPolicyValueInteger, "-5", 106043, nullptr},
      {kpref::kPolicyValueInteger, "", 106043, nullptr},
      {kpref::kPolicyValueString, " proxy:80 ", 0, "proxy:80"},
      {kpref::kPolicyValueString, "   ", 106043, nullptr},
      {3, "", 0, ""},  // a type the check does not know passes unchecked
  };
  uint64_t task_id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + " value '" + c.value + "'");
    store_.Define(7, "ThePolicy", c.type);
    const size_t calls_before = store_.update_calls().size();
    Json::Value params;
    params["policyName"] = " ThePolicy ";
    params["policyValue"] = c.value;
    EXPECT_EQ(Run(task_id, "updatePolicy", params), c.code);
    if (c.stored == nullptr) {
      EXPECT_EQ(store_.update_calls().size(), calls_before);
      EXPECT_TRUE(TakePosted().empty());
    } else {
      ASSERT_EQ(store_.update_calls().size(), calls_before + 1);
      EXPECT_EQ(store_.update_calls().back().name, "ThePolicy");
      EXPECT_EQ(store_.update_calls().back().value, c.stored);
      EXPECT_EQ(store_.update_calls().back().scope, 1);
      TakePayload(task_id);
    }
    ++task_id;
  }
}

TEST_F(PolicyProviderTest, UpdateAnswersWithTheValueReadBack) {
  store_.Define(7, "MaxVideoRate", kpref::kPolicyValueInteger).integer = 10;
  Json::Value params;
  params["policyName"] = "MaxVideoRate";
  params["policyValue"] = "2500";
  ASSERT_EQ(Run(5, "updatePolicy", params), 0u);
  EXPECT_EQ(TakePayload(5)["policies"][0]["policyValue"], "2500");
}

TEST_F(PolicyProviderTest, PolicyNamesWithoutAPolicyAreRefused) {
  store_.Define(800, "BeyondTheEnum", kpref::kPolicyValueString);
  store_.Define(733, "LastPolicy", kpref::kPolicyValueString);
  const char* names[] = {"BeyondTheEnum", "NoSuchPolicy", ""};
  uint64_t task_id = 10;
  for (const char* name : names) {
    Json::Value params;
    params["policyName"] = name;
    params["policyValue"] = "x";
    EXPECT_EQ(Run(task_id++, "updatePolicy", params), 106043u) << name;
  }
  EXPECT_TRUE(store_.update_calls().empty());
  Json::Value params;
  params["policyName"] = "LastPolicy";
  params["policyValue"] = "x";
  EXPECT_EQ(Run(task_id, "updatePolicy", params), 0u);
}

TEST_F(PolicyProviderTest, ResetsPassTheValueUncheckedAndResetAllCallsTheUpdater) {
  store_.Define(7, "MaxVideoRate", kpref::kPolicyValueInteger);
  Json::Value params;
  params["policyName"] = "MaxVideoRate";
  ASSERT_EQ(Run(5, "resetPolicy", params), 0u);
  ASSERT_EQ(store_.update_calls().size(), 1u);
  EXPECT_EQ(store_.update_calls()[0].value, "");
  TakePayload(5);

  ASSERT_EQ(Run(6, "resetAllPolicy"), 0u);
  EXPECT_EQ(store_.reset_all_calls(), 1);
  TakePayload(6);
}

TEST_F(PolicyProviderTest, StartRefusals) {
  Json::Value bad_params;
  bad_params["policyName"] = 5;
  EXPECT_EQ(provider_->StartDiagnostic("", MakeTask(5, "getPolicyData")), 106032u);
  EXPECT_EQ(provider_->StartDiagnostic(kCallId, MakeTask(5, "ping")), 106032u);
  EXPECT_EQ(Run(5, "updatePolicy", bad_params), 106032u);

  store_.set_editing_available(false);
  Json::Value params;
  params["policyName"] = "Any";
  EXPECT_EQ(Run(6, "updatePolicy", params), 106033u);
  EXPECT_EQ(Run(7, "resetAllPolicy"), 106033u);

  // A started task id cannot start again until it is done.
  device_.checking_polls = -1;
  ASSERT_EQ(Run(8, "reloadPolicy"), 0u);
  EXPECT_EQ(Run(8, "getPolicyData"), 106032u);
  // A failed command left nothing behind: the id is free again.
  EXPECT_EQ(Run(7, "getPolicyData"), 0u);
}

TEST_F(PolicyProviderTest, ReloadWithoutEnrolmentAnswersAtOnce) {
  device_.record.enrollmentToken.clear();
  ASSERT_EQ(Run(5, "reloadPolicy"), 0u);
  EXPECT_EQ(device_.start_check_calls, 0);
  TakePayload(5);
  EXPECT_FALSE(host_.scheduler().WasPosted("check kdm status from diagnostic"));
}

TEST_F(PolicyProviderTest, ReloadWithoutDeviceManagementFails) {
  app_.SetUnitObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject, nullptr);
  EXPECT_EQ(Run(5, "reloadPolicy"), 106033u);
  app_.SetUnitObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject, &device_);
  device_.check_accepted = false;
  EXPECT_EQ(Run(6, "reloadPolicy"), 106033u);
}

TEST_F(PolicyProviderTest, ReloadAnswersOnceTheStatusCheckEnds) {
  device_.checking_polls = 3;
  ASSERT_EQ(Run(5, "reloadPolicy"), 0u);
  EXPECT_TRUE(TakePosted().empty());
  host_.scheduler().AdvanceMs(100 + 2 * 1000);  // runs 1..3 see the check running
  EXPECT_TRUE(TakePosted().empty());
  host_.scheduler().AdvanceMs(1000);
  EXPECT_EQ(TakePayload(5)["kdm"]["status"], "Success");
  host_.scheduler().AdvanceMs(60000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(host_.scheduler().PendingMainTasks(), 0u);
}

TEST_F(PolicyProviderTest, ReloadAnswersAfterTheThirtiethRun) {
  device_.checking_polls = -1;
  ASSERT_EQ(Run(5, "reloadPolicy"), 0u);
  host_.scheduler().AdvanceMs(100 + 28 * 1000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(device_.status_calls, 29);
  host_.scheduler().AdvanceMs(1000);
  EXPECT_EQ(TakePayload(5)["kdm"]["status"], "N/A");
  EXPECT_EQ(host_.scheduler().PendingMainTasks(), 0u);
}

TEST_F(PolicyProviderTest, ReloadStoppedMeanwhileSendsNothingMore) {
  device_.checking_polls = 2;
  ASSERT_EQ(Run(5, "reloadPolicy"), 0u);
  host_.scheduler().AdvanceMs(100);
  provider_->StopDiagnostic(MakeStop("stop-call"), MakeStopEntry(5));
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["jsCallId"], "stop-call");
  EXPECT_EQ(posted[0]["stopType"], "manual");
  EXPECT_EQ(posted[0]["context"]["stopped"], true);

  host_.scheduler().AdvanceMs(60000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(host_.scheduler().PendingMainTasks(), 0u);
}

TEST_F(PolicyProviderTest, StopsAreSilentWhenForcedAndAutoAfterATimeout) {
  device_.checking_polls = -1;
  ASSERT_EQ(Run(5, "reloadPolicy"), 0u);
  provider_->StopDiagnostic(MakeStop("c", /*forced=*/true), MakeStopEntry(5));
  EXPECT_TRUE(TakePosted().empty());
  provider_->StopDiagnostic(MakeStop("c", false, /*from_timeout=*/true), MakeStopEntry(6));
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["stopType"], "auto");
}

TEST_F(PolicyProviderTest, ReloadTaskEndsWhenTheProviderIsGone) {
  device_.checking_polls = -1;
  ASSERT_EQ(Run(5, "reloadPolicy"), 0u);
  provider_.reset();
  host_.scheduler().AdvanceMs(1000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(host_.scheduler().PendingMainTasks(), 0u);
}

}  // namespace
}  // namespace diagnostic

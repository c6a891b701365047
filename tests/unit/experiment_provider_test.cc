/*
 * Tests the experiment provider against a manager double that is installed globally for each test
 * and removed in the destructor. Run builds a task and starts it, and only on success calls
 * PostStartSuccess, which is where the provider posts its update and its auto stop. The cases
 * cover the feature list payload and its order, enabling a feature, resetting, refusal codes for
 * bad input or a missing manager, and stop handling.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data_provider_fixture.h"
#include "diagnostic_task_types.h"
#include "experiment_mgr_double.h"
#include "providers/diagnostic_experiment_provider.h"

namespace diagnostic {
namespace {

class ExperimentProviderTest : public DataProviderTest {
 protected:
  ExperimentProviderTest() {
    // The two features differ in every flag, so both the list order and the field mapping can be
    // checked.
    manager_.AddFeature({"newChatUi", "The new chat layout", false, false});
    manager_.AddFeature({"fastJoin", "Join meetings sooner", true, true});
    host::InstallExperimentMgr(&manager_);
    CreateFramework();
    provider_ = std::make_shared<CExperimentProvider>(framework_, kProviderExperiment);
  }
  ~ExperimentProviderTest() override { host::InstallExperimentMgr(nullptr); }

  // Follows the framework's order, so a refused start never reaches PostStartSuccess and leaves
  // nothing to take.
  uint32_t Run(uint64_t task_id, const std::string& type, const Json::Value& context = {}) {
    Json::Value extra;
    if (!context.isNull()) extra["context"] = context;
    auto task = MakeTask(task_id, type, extra);
    const uint32_t code = provider_->StartDiagnostic(kCallId, task);
    if (code == 0) provider_->PostStartSuccess(kCallId, task);
    return code;
  }

  host::testing::ExperimentMgrDouble manager_;
  std::shared_ptr<CExperimentProvider> provider_;
};

// Features appear in the order they were added to the manager; the stop is auto, and its context
// names the task type under tab.
TEST_F(ExperimentProviderTest, FeatureListInTheManagersOrder) {
  ASSERT_EQ(Run(7, "getFeatureList"), 0u);
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"], "update");
  EXPECT_EQ(
      posted[0]["payload"],
      Parse(
          R"({"featureList":[)"
          R"({"featureKey":"newChatUi","bEnable":false,"desc":"The new chat layout","bCloud":false},)"
          R"({"featureKey":"fastJoin","bEnable":true,"desc":"Join meetings sooner","bCloud":true}]})"));
  EXPECT_EQ(posted[1]["msg_type"], "stop");
  EXPECT_EQ(posted[1]["stopType"], "auto");
  EXPECT_EQ(posted[1]["taskId"].asUInt64(), 7u);
  EXPECT_EQ(posted[1]["context"]["tab"], "getFeatureList");
}

// Once the fields every posted message gets are removed, the update has no payload at all; the
// stop echoes the task's context.
TEST_F(ExperimentProviderTest, EnableFeatureAnswersWithABareUpdate) {
  Json::Value context;
  context["featureKey"] = "newChatUi";
  context["enable"] = true;
  ASSERT_EQ(Run(7, "enableFeature", context), 0u);
  ASSERT_EQ(manager_.set_calls().size(), 1u);
  EXPECT_EQ(manager_.set_calls()[0].key, "newChatUi");
  EXPECT_TRUE(manager_.set_calls()[0].enabled);

  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  Json::Value update = posted[0];
  for (const char* added : {"jsCallId", "code", "success"}) update.removeMember(added);
  EXPECT_EQ(update, Parse(R"({"msg_type":"update"})"));
  EXPECT_EQ(posted[1]["context"], context);
}

// fastJoin is disabled first, so bEnable true at index 1 shows the list is read after the reset.
TEST_F(ExperimentProviderTest, ResetAnswersWithTheListReadAfterTheReset) {
  Json::Value context;
  context["featureKey"] = "fastJoin";
  context["enable"] = false;
  ASSERT_EQ(Run(7, "enableFeature", context), 0u);
  TakePosted();
  ASSERT_EQ(Run(8, "resetAllFeature"), 0u);
  EXPECT_EQ(manager_.reset_calls(), 1);
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["payload"]["featureList"][1]["bEnable"], true);
}

// A non-bool enable, an empty call id or an unknown type gives 106032 before the manager is
// touched. An empty manager or none at all gives 106033, and no refusal posts anything.
TEST_F(ExperimentProviderTest, Refusals) {
  Json::Value bad_context;
  bad_context["featureKey"] = "newChatUi";
  bad_context["enable"] = "yes";
  EXPECT_EQ(Run(7, "enableFeature", bad_context), 106032u);
  EXPECT_TRUE(manager_.set_calls().empty());
  EXPECT_EQ(provider_->StartDiagnostic("", MakeTask(7, "getFeatureList")), 106032u);
  EXPECT_EQ(provider_->StartDiagnostic(kCallId, MakeTask(7, "recordFileList")), 106032u);

  host::testing::ExperimentMgrDouble empty;
  host::InstallExperimentMgr(&empty);
  EXPECT_EQ(Run(8, "getFeatureList"), 106033u);
  host::InstallExperimentMgr(nullptr);
  for (const char* type : {"enableFeature", "getFeatureList", "resetAllFeature"}) {
    EXPECT_EQ(Run(9, type), 106033u) << type;
  }
  EXPECT_TRUE(TakePosted().empty());
}

// A forced stop posts nothing. A normal stop posts a manual stop under the stop call's id and
// discards the list prepared at start.
TEST_F(ExperimentProviderTest, StopFinishesUnlessForcedAndDropsThePendingMessage) {
  auto task = MakeTask(7, "getFeatureList");
  ASSERT_EQ(provider_->StartDiagnostic(kCallId, task), 0u);
  provider_->StopDiagnostic(MakeStop("c", /*forced=*/true), MakeStopEntry(7));
  EXPECT_TRUE(TakePosted().empty());
  provider_->StopDiagnostic(MakeStop("stop-call"), MakeStopEntry(7));
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["stopType"], "manual");
  EXPECT_EQ(posted[0]["jsCallId"], "stop-call");

  // The list prepared for the stopped task is not sent with a later one.
  provider_->PostStartSuccess(kCallId, task);
  posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["msg_type"], "stop");
}

}  // namespace
}  // namespace diagnostic

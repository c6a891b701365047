#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data_provider_fixture.h"
#include "diagnostic_task_types.h"
#include "interface_module_double.h"
#include "knet/net_event_record.h"
#include "providers/diagnostic_lifecycle_provider.h"
#include "request_lifecycle_monitor_double.h"

namespace diagnostic {
namespace {

class LifecycleProviderTest : public DataProviderTest {
 protected:
  LifecycleProviderTest() {
    host_.message_queue().RegisterModule(&knet_);
    knet_.SetInterface(kNet::kRequestLifecycleMonitorClassId,
                       static_cast<kNet::IRequestLifecycleMonitor*>(&monitor_));
    CreateFramework();
    provider_ = std::make_shared<CLifecycleProvider>(framework_, kProviderLifecycle);
  }
  ~LifecycleProviderTest() override { provider_.reset(); }

  uint32_t Run(uint64_t task_id, const char* lifecycle_type = nullptr) {
    Json::Value extra;
    if (lifecycle_type != nullptr) extra["lifecycleType"] = lifecycle_type;
    auto task = MakeTask(task_id, "getLifecycleData", extra);
    const uint32_t code = provider_->StartDiagnostic(kCallId, task);
    if (code == 0) provider_->PostStartSuccess(kCallId, task);
    return code;
  }

  static kNet::LifecycleAnswer FullAnswer() {
    return {R"([{"url":"https://a.example"}])", R"({"avg_ms":12})", R"({"failures":0})"};
  }

  host::testing::InterfaceModuleDouble knet_{kNet::kNetModuleId};
  host::testing::RequestLifecycleMonitorDouble monitor_;
  std::shared_ptr<CLifecycleProvider> provider_;
};

TEST_F(LifecycleProviderTest, TypeSelectsTheMaskAndTheAnswerPart) {
  struct Case {
    const char* type;
    uint64_t mask;
    const char* key;
    const char* json;
  };
  const Case cases[] = {
      {"recent", 1, "recent", R"([{"url":"https://a.example"}])"},
      {nullptr, 1, "recent", R"([{"url":"https://a.example"}])"},
      {"somethingElse", 1, "recent", R"([{"url":"https://a.example"}])"},
      {"networkPerformance", 32, "networkPerformance", R"({"avg_ms":12})"},
      {"errorAnalysis", 64, "errorAnalysis", R"({"failures":0})"},
  };
  uint64_t task_id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type != nullptr ? c.type : "(missing)");
    ASSERT_EQ(Run(task_id, c.type), 0u);
    EXPECT_EQ(monitor_.queries().back().query.typeMask, c.mask);
    EXPECT_EQ(monitor_.queries().back().query.requester, "diagnostic");
    EXPECT_EQ(monitor_.queries().back().query.reserved, 0);
    ASSERT_TRUE(monitor_.Answer(monitor_.queries().back().request_id, FullAnswer()));
    const std::vector<Json::Value> posted = TakePosted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0]["msg_type"], "update");
    EXPECT_EQ(posted[0]["taskType"], "getLifecycleData");
    EXPECT_EQ(posted[0]["taskId"].asUInt64(), task_id);
    Json::Value expected;
    expected[c.key] = Parse(c.json);
    EXPECT_EQ(posted[0]["payload"], expected);
    EXPECT_EQ(posted[1]["msg_type"], "stop");
    EXPECT_EQ(posted[1]["stopType"], "auto");
    ++task_id;
  }
  EXPECT_EQ(monitor_.register_calls(), 1);
}

TEST_F(LifecycleProviderTest, AnswerForAnotherRequestIsIgnored) {
  ASSERT_EQ(Run(5), 0u);
  const uint64_t request_id = monitor_.queries().back().request_id;
  provider_->OnLifecycleData(FullAnswer(), request_id + 7);
  EXPECT_TRUE(TakePosted().empty());
  provider_->OnLifecycleData(FullAnswer(), request_id);
  EXPECT_EQ(TakePosted().size(), 2u);
  // Answered tasks are gone: a repeated answer sends nothing.
  provider_->OnLifecycleData(FullAnswer(), request_id);
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(LifecycleProviderTest, ASecondTaskFinishesTheFirstWithWhatItHas) {
  ASSERT_EQ(Run(5), 0u);
  const uint64_t first_request = monitor_.queries().back().request_id;
  ASSERT_EQ(Run(6, "errorAnalysis"), 0u);
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 5u);
  EXPECT_EQ(posted[0]["payload"], Json::Value(Json::objectValue));
  EXPECT_EQ(posted[1]["taskId"].asUInt64(), 5u);
  EXPECT_EQ(posted[1]["stopType"], "auto");

  monitor_.Answer(first_request, FullAnswer());
  EXPECT_TRUE(TakePosted().empty());
  monitor_.Answer(monitor_.queries().back().request_id, FullAnswer());
  posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 6u);
}

TEST_F(LifecycleProviderTest, StopDropsTheTaskAndReportsUnlessForced) {
  ASSERT_EQ(Run(5), 0u);
  const uint64_t request_id = monitor_.queries().back().request_id;
  provider_->StopDiagnostic(MakeStop("stop-call"), MakeStopEntry(9));  // not the current task
  EXPECT_TRUE(TakePosted().empty());
  provider_->StopDiagnostic(MakeStop("stop-call"), MakeStopEntry(5));
  std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["jsCallId"], "stop-call");
  EXPECT_EQ(posted[0]["stopType"], "manual");
  monitor_.Answer(request_id, FullAnswer());
  EXPECT_TRUE(TakePosted().empty());

  ASSERT_EQ(Run(6), 0u);
  provider_->StopDiagnostic(MakeStop("c", /*forced=*/true), MakeStopEntry(6));
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(LifecycleProviderTest, RefusalsAndTheSinksLife) {
  EXPECT_EQ(provider_->StartDiagnostic("", MakeTask(5, "getLifecycleData")), 106032u);
  EXPECT_EQ(provider_->StartDiagnostic(kCallId, MakeTask(5, "getWebviewInfo")), 106032u);
  ASSERT_EQ(Run(5), 0u);
  EXPECT_EQ(Run(5), 106032u);  // the current task's id again
  EXPECT_TRUE(monitor_.HasSink("diagnostic"));

  framework_->NotifyBeforeTerm();
  EXPECT_FALSE(monitor_.HasSink("diagnostic"));

  knet_.SetInterface(kNet::kRequestLifecycleMonitorClassId, nullptr);
  EXPECT_EQ(Run(6), 106033u);
}

}  // namespace
}  // namespace diagnostic

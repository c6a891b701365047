#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data_provider_fixture.h"
#include "diagnostic_task_types.h"
#include "performance_webview.h"
#include "providers/diagnostic_webview_provider.h"

namespace diagnostic {
namespace {

using host::testing::TestHost;

class WebviewProviderTest : public DataProviderTest {
 protected:
  WebviewProviderTest() {
    instance_ = service_.AddInstance(TestHost::kWebViewId);
    host::InstallUnifyWebViewService(&service_);
    CreateFramework();
    framework_->diagnostic_page_ = &host_.page();
    provider_ = std::make_shared<CWebviewProvider>(framework_, kProviderWebview);
  }

  uint32_t Start(uint64_t task_id, const std::string& type) {
    return provider_->StartDiagnostic(kCallId, MakeTask(task_id, type));
  }

  std::vector<Json::Value> TakePosted() {
    std::vector<Json::Value> posted = instance_->PostedData();
    instance_->ClearRecords();
    return posted;
  }

  host::testing::PerformanceWebView service_;
  host::testing::RecordingWebViewInstance* instance_;  // owned by service_
  std::shared_ptr<CWebviewProvider> provider_;
};

TEST_F(WebviewProviderTest, SummaryIsRequestedAtOnceAndEveryFiveSeconds) {
  ASSERT_EQ(Start(4, "getPerformanceSummary"), 0u);
  ASSERT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(service_.requests()[0].kind, "summary");
  EXPECT_EQ(service_.requests()[0].webview_id, "diag-webview");
  EXPECT_EQ(service_.requests()[0].js_call_id, kCallId);
  EXPECT_EQ(service_.requests()[0].task_id, 4u);

  host_.scheduler().AdvanceMs(4999);
  EXPECT_EQ(service_.requests().size(), 1u);
  host_.scheduler().AdvanceMs(1);
  host_.scheduler().AdvanceMs(5000);
  ASSERT_EQ(service_.requests().size(), 3u);
  EXPECT_EQ(service_.requests()[2].task_id, 4u);
}

TEST_F(WebviewProviderTest, AlreadyDiagnosingRules) {
  ASSERT_EQ(Start(4, "getPerformanceSummary"), 0u);
  EXPECT_EQ(Start(5, "getPerformanceSummary"), 106006u);
  ASSERT_EQ(Start(6, "getWebviewInfo"), 0u);
  EXPECT_EQ(service_.requests().back().kind, "info");
  EXPECT_EQ(service_.requests().back().task_id, 6u);
  EXPECT_EQ(Start(7, "getWebviewInfo"), 106006u);
  EXPECT_EQ(Start(8, "getPerformanceSummary"), 106006u);
  EXPECT_EQ(provider_->StartDiagnostic("", MakeTask(9, "getWebviewInfo")), 106032u);
  EXPECT_EQ(Start(9, "getLifecycleData"), 106032u);
}

TEST_F(WebviewProviderTest, StoppingEitherTaskEndsBothRequests) {
  ASSERT_EQ(Start(4, "getPerformanceSummary"), 0u);
  ASSERT_EQ(Start(6, "getWebviewInfo"), 0u);
  provider_->StopDiagnostic(MakeStop("stop-call"), MakeStopEntry(6));
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["msg_type"], "stop");
  EXPECT_EQ(posted[0]["stopType"], "manual");
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 6u);
  EXPECT_EQ(service_.end_calls(), 1);

  // Both task ids are free again and the summary timer is gone.
  service_.ClearRequests();
  host_.scheduler().AdvanceMs(20000);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(Start(7, "getPerformanceSummary"), 0u);
  EXPECT_EQ(Start(8, "getWebviewInfo"), 0u);
}

TEST_F(WebviewProviderTest, ForcedStopIsSilentAndATimeoutStopIsAuto) {
  ASSERT_EQ(Start(4, "getPerformanceSummary"), 0u);
  provider_->StopDiagnostic(MakeStop("c", /*forced=*/true), MakeStopEntry(4));
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(service_.end_calls(), 1);

  ASSERT_EQ(Start(5, "getPerformanceSummary"), 0u);
  provider_->StopDiagnostic(MakeStop("c", false, /*from_timeout=*/true), MakeStopEntry(5));
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["stopType"], "auto");
}

TEST_F(WebviewProviderTest, ClearingHistoryResets) {
  ASSERT_EQ(Start(4, "getPerformanceSummary"), 0u);
  framework_->ClearHistory();
  EXPECT_EQ(service_.end_calls(), 1);
  service_.ClearRequests();
  host_.scheduler().AdvanceMs(10000);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(Start(5, "getPerformanceSummary"), 0u);
}

TEST_F(WebviewProviderTest, NoRequestsWithoutThePagesWebview) {
  host_.page().set_webview_id(L"");
  ASSERT_EQ(Start(4, "getPerformanceSummary"), 0u);
  ASSERT_EQ(Start(5, "getWebviewInfo"), 0u);
  framework_->diagnostic_page_ = nullptr;
  host_.scheduler().AdvanceMs(5000);
  EXPECT_TRUE(service_.requests().empty());
}

}  // namespace
}  // namespace diagnostic

/*
 * Exercises the framework's window commands: GetLoginedUrls builds its payload from the scripted
 * web service, RefreshWebviewApp and CloseWebviewApp act on webview instances looked up by guid,
 * and the page notifications are read from what the webview received. The fixture constructor
 * fills only a few of the service's values, so each payload shows which source a key comes from:
 * the URL record when signed in, the separate web and meeting domains when not.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "framework_command_test_base.h"
#include "scripted_pt_app.h"

namespace diagnostic {
namespace {

// The 23 URL keys every payload holds; a signed-in payload adds whiteboardHome as a 24th.
const char* const kUrlKeys[] = {"file",
                                "pollingServiceUrl",
                                "roomAlertDomain",
                                "fileExpress4ImageAudio",
                                "webDomain",
                                "logDomain",
                                "meetingDomain",
                                "monitorDomain",
                                "contactDomain",
                                "webinarJidDomain",
                                "integrationDomain",
                                "onKorvoDomain",
                                "snowplowCollectionUrl",
                                "xmsDomain",
                                "jidDomain",
                                "kiwiIndexUrl",
                                "asyncImDomain",
                                "PAAPCollectionUrl",
                                "meshDomain",
                                "korvoEventsTabUrl",
                                "openCalendarDomain",
                                "briarDomain",
                                "krsDomain"};

class FrameworkWindowCommandsTest : public FrameworkCommandTest {
 protected:
  FrameworkWindowCommandsTest() {
    // These two domains live outside the URL record, which holds only file and krsDomain.
    app_.web_service.web_domain = L"https://web.example.test";
    app_.web_service.meeting_domain = L"https://meet.example.test";
    app_.web_service.urls.file = L"https://file.example.test";
    app_.web_service.urls.krsDomain = L"https://krs.example.test/\u00fc";
    app_.whiteboard_home = L"https://board.example.test/home";
  }

  host::testing::ScriptedPtApp app_;
};

TEST_F(FrameworkWindowCommandsTest, LoginedUrlsOfASignedInUser) {
  const std::vector<Json::Value> posted =
      Send("GetLoginedUrls", Object(R"({"context":{"k":"v"}})"), "urls-1");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["code"].asInt(), 0);
  EXPECT_EQ(posted[0]["context"], Object(R"({"k":"v"})"));
  const Json::Value& payload = posted[0]["payload"];
  // The 23 URL keys plus whiteboardHome.
  EXPECT_EQ(payload.size(), 24u);
  for (const char* key : kUrlKeys) EXPECT_TRUE(payload[key].isString()) << key;
  EXPECT_EQ(payload["file"].asString(), "https://file.example.test");
  // The wide ü is written as UTF-8.
  EXPECT_EQ(payload["krsDomain"].asString(), "https://krs.example.test/\xc3\xbc");
  EXPECT_EQ(payload["webDomain"].asString(), "");  // only what the record holds
  EXPECT_EQ(payload["whiteboardHome"].asString(), "https://board.example.test/home");
}

// Signed out, only webDomain and meetingDomain are filled, from the service's own domains, and
// whiteboardHome is absent, leaving 23 keys.
TEST_F(FrameworkWindowCommandsTest, LoginedUrlsOfAUserNotSignedIn) {
  app_.logined = false;
  const std::vector<Json::Value> posted = Send("GetLoginedUrls");
  ASSERT_EQ(posted.size(), 1u);
  const Json::Value& payload = posted[0]["payload"];
  EXPECT_EQ(payload.size(), 23u);
  for (const char* key : kUrlKeys) {
    const std::string expected = std::string(key) == "webDomain"       ? "https://web.example.test"
                                 : std::string(key) == "meetingDomain" ? "https://meet.example.test"
                                                                       : "";
    EXPECT_EQ(payload[key].asString(), expected) << key;
  }
}

TEST_F(FrameworkWindowCommandsTest, LoginedUrlsIsThrottledAndNeedsTheWebService) {
  EXPECT_EQ(Send("GetLoginedUrls").size(), 1u);
  // The repeat inside the window is refused with the throttle code.
  EXPECT_EQ(OnlyCode(Send("GetLoginedUrls")), 106004);
  clock_.AdvanceMicros(1000000);
  // The current framework already holds an answer, so a new one is built after the web service is
  // removed, and it fails with 106033.
  app_.has_web_service = false;
  framework_->DetachWebview(Ruv::CStringW());
  framework_ = std::make_shared<DiagnosticFramework>();  // nothing cached yet
  framework_->AttachWebview(host::testing::TestHost::kWebViewId);
  EXPECT_EQ(OnlyCode(Send("GetLoginedUrls")), 106033);
}

TEST_F(FrameworkWindowCommandsTest, RefreshReloadsTheNamedWebViewOnly) {
  host::testing::RecordingWebViewInstance* other = host_.webview_service().AddInstance(L"perf-1");
  // A known guid reloads that instance once; an unknown guid is ignored without an answer, and the
  // main webview is never reloaded. Refresh is not throttled, so back-to-back calls both run.
  EXPECT_TRUE(Send("RefreshWebviewApp", Object(R"({"taskId":7,"webviewGuid":"perf-1"})")).empty());
  EXPECT_EQ(other->reload_count(), 1);
  EXPECT_TRUE(Send("RefreshWebviewApp", Object(R"({"taskId":8,"webviewGuid":"gone"})")).empty());
  EXPECT_EQ(other->reload_count(), 1);
  EXPECT_EQ(host_.webview().reload_count(), 0);
}

TEST_F(FrameworkWindowCommandsTest, RefreshWithoutWebViewServiceIsAnInternalError) {
  // Without the webview service the error reply goes to the page object, so the framework is
  // pointed at the host page to read it; the service is restored right after the call.
  host::InstallUnifyWebViewService(nullptr);
  framework_->diagnostic_page_ = &host_.page();
  Send("RefreshWebviewApp", Object(R"({"webviewGuid":"perf-1"})"));
  host::InstallUnifyWebViewService(&host_.webview_service());
  ASSERT_EQ(host_.page().MessagesAsJson().size(), 1u);
  EXPECT_EQ(host_.page().MessagesAsJson()[0]["code"].asInt(), 106033);
}

TEST_F(FrameworkWindowCommandsTest, CloseIsAcceptedWithoutEffect) {
  host::testing::RecordingWebViewInstance* other = host_.webview_service().AddInstance(L"perf-1");
  // No reply, no reload, and the instance stays registered.
  EXPECT_TRUE(Send("CloseWebviewApp", Object(R"({"webviewGuid":"perf-1"})")).empty());
  EXPECT_EQ(other->reload_count(), 0);
  EXPECT_NE(host_.webview_service().Instance(L"perf-1"), nullptr);
}

TEST_F(FrameworkWindowCommandsTest, NotificationsCarryTheirTypes) {
  // Drops earlier posts so only the four notifications below are read.
  host_.webview().ClearRecords();
  framework_->NotifyTestCert("");
  framework_->NotifyTestMeeting();
  framework_->NotifyPTLogined();
  framework_->NotifyOpenDataViewerTab();
  const std::vector<Json::Value> posted = host_.webview().PostedData();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0]["msg_type"].asString(), "testCert");
  // url is present as a string even when empty.
  EXPECT_TRUE(posted[0]["url"].isString());
  EXPECT_EQ(posted[0]["url"].asString(), "");
  EXPECT_EQ(posted[1]["msg_type"].asString(), "testMeeting");
  EXPECT_EQ(posted[2]["msg_type"].asString(), "PTLogined");
  EXPECT_EQ(posted[3]["msg_type"].asString(), "dataViewer");
  for (const Json::Value& message : posted) {
    EXPECT_EQ(message["jsCallId"].asString(), "");
    EXPECT_EQ(message["code"].asInt(), 0);
  }
}

}  // namespace
}  // namespace diagnostic

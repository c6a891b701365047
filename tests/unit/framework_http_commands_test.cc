/*
 * Tests the VisitHttp command against a scripted PT app whose web service records requests instead
 * of sending them. A request is built from the method, req_type, url_param and post_data, after a
 * fixed sequence of checks whose order the refusal codes reveal. Finished requests are answered
 * under the call id of their own visit. The answer is dropped when the page pointer or the
 * framework is gone.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "framework_command_test_base.h"
#include "scripted_pt_app.h"

namespace diagnostic {
namespace {

// Access key placed in the Authorization header; one test checks that no log line contains it.
constexpr char kSecret[] = "pak-secret-123";

class FrameworkHttpCommandsTest : public FrameworkCommandTest {
 protected:
  // A domain and access key are set up front so a request can be built without extra setup.
  FrameworkHttpCommandsTest() {
    app_.web_service.phone_domain = L"https://phone.example.test";
    app_.web_service.phone_access_key = ruv_str_convert::Utf8ToWide(kSecret);
  }

  std::vector<Json::Value> Visit(const char* params, const std::string& call_id = "visit-1") {
    return Send("VisitHttp", Object(params), call_id);
  }

  host::testing::ScriptedPtApp app_;
};

// The URL is the domain, a fixed path, req_type, "?" and url_param. A get carries no body and has
// entity_flag 1. The only header is "Bearer " plus the key, and that key appears in no log line.
TEST_F(FrameworkHttpCommandsTest, GetRequestIsBuiltWithQueryAndAuthorisation) {
  EXPECT_TRUE(
      Visit(R"({"method":"get","req_type":"getUserSipConf","url_param":"from=netDiag"})").empty());
  ASSERT_EQ(app_.web_service.requests.size(), 1u);
  const pt::HttpRequestEntity& request = *app_.web_service.requests[0];
  EXPECT_EQ(request.method, pt::HttpRequestEntity::kGet);
  EXPECT_EQ(request.url,
            Ruv::CStringW(L"https://phone.example.test/api/v2/pbx/webRTC/pb/getUserSipConf"
                          L"?from=netDiag"));
  EXPECT_TRUE(request.body.empty());
  EXPECT_EQ(request.entity_flag, 1);
  EXPECT_EQ(request.headers(), (std::vector<std::pair<std::string, std::string>>{
                                   {"Authorization", std::string("Bearer ") + kSecret}}));
  EXPECT_EQ(host_.memory_log().CountLinesContaining(kSecret), 0u);
}

TEST_F(FrameworkHttpCommandsTest, PostCarriesTheBodyOnlyWhenGiven) {
  EXPECT_TRUE(
      Visit(R"({"method":"post","req_type":"getSipUserAuth","post_data":"{\"n\":1}"})").empty());
  clock_.AdvanceMicros(1);
  EXPECT_TRUE(Visit(R"({"method":"post","req_type":"getSipUserAuth"})").empty());
  // Method and request type are independent: a get body is never sent.
  EXPECT_TRUE(Visit(R"({"method":"get","req_type":"getSipUserAuth","post_data":"x"})").empty());
  ASSERT_EQ(app_.web_service.requests.size(), 3u);
  const auto& requests = app_.web_service.requests;
  EXPECT_EQ(requests[0]->method, pt::HttpRequestEntity::kPost);
  EXPECT_EQ(requests[0]->url,
            Ruv::CStringW(L"https://phone.example.test/api/v2/pbx/webRTC/pb/getSipUserAuth"));
  EXPECT_EQ(requests[0]->body, "{\"n\":1}");
  EXPECT_EQ(requests[0]->body_kind, pt::HttpRequestEntity::kBodyBytes);
  // Without post_data a post has an empty body and body_kind 0.
  EXPECT_TRUE(requests[1]->body.empty());
  EXPECT_EQ(requests[1]->body_kind, 0);
  EXPECT_TRUE(requests[2]->body.empty());
}

// Each case resets the app to a passing state, then breaks one or two things; the code shows which
// check wins. req_type is matched case-sensitively, and bad method or type comes before the login
// check. Not logged in with no SIP phone gives 106028. No SIP phone with busy gives 106029, not
// busy's 106031. A missing key or domain gives 106029, and a failed send gives 106033.
TEST_F(FrameworkHttpCommandsTest, ChecksRunInOrder) {
  struct Case {
    const char* name;
    const char* params;
    void (*setup)(host::testing::ScriptedPtApp&);
    int64_t code;
  };
  const auto none = [](host::testing::ScriptedPtApp&) {};
  const Case cases[] = {
      {"request type in another case", R"({"method":"get","req_type":"GetUserSipConf"})", none,
       106032},
      {"unknown method", R"({"method":"put","req_type":"getUserSipConf"})", none, 106032},
      {"bad request type before login", R"({"method":"get","req_type":"x"})",
       [](auto& app) { app.logined = false; }, 106032},
      {"not signed in, no sip phone", R"({"method":"get","req_type":"getUserSipConf"})",
       [](auto& app) {
         app.logined = false;
         app.sip_phone = false;
       },
       106028},
      {"no sip phone, busy", R"({"method":"get","req_type":"getUserSipConf"})",
       [](auto& app) {
         app.sip_phone = false;
         app.busy = true;
       },
       106029},
      {"busy", R"({"method":"get","req_type":"getUserSipConf"})",
       [](auto& app) { app.busy = true; }, 106031},
      {"no access key", R"({"method":"get","req_type":"getUserSipConf"})",
       [](auto& app) { app.web_service.phone_access_key.clear(); }, 106029},
      {"no domain", R"({"method":"get","req_type":"getUserSipConf"})",
       [](auto& app) { app.web_service.phone_domain.clear(); }, 106029},
      {"send fails", R"({"method":"get","req_type":"getUserSipConf"})",
       [](auto& app) { app.web_service.send_result = false; }, 106033},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::testing::ScriptedPtApp& app = app_;
    app.logined = true;
    app.sip_phone = true;
    app.busy = false;
    app.web_service.send_result = true;
    app.web_service.phone_domain = L"https://phone.example.test";
    app.web_service.phone_access_key = ruv_str_convert::Utf8ToWide(kSecret);
    c.setup(app);
    EXPECT_EQ(OnlyCode(Visit(c.params)), c.code);
  }
  // None of the cases, including the failed send, leaves a recorded request.
  EXPECT_TRUE(app_.web_service.requests.empty());
}

// With no account object the login check is skipped, so even a logged-out app sends the request.
TEST_F(FrameworkHttpCommandsTest, WithoutAccountObjectThePreCheckPasses) {
  app_.has_account = false;
  app_.logined = false;
  EXPECT_TRUE(Visit(R"({"method":"get","req_type":"getUserSipConf"})").empty());
  EXPECT_EQ(app_.web_service.requests.size(), 1u);
}

// The requests are finished in reverse order. Each reply still carries its own visit's call id and
// req_type, and the response text comes back with the scripted app's "converted:" prefix. A 401
// gives code 106030 with success false; a 200 gives code 0.
TEST_F(FrameworkHttpCommandsTest, AnswersReachTheirOwnCalls) {
  Visit(R"({"method":"get","req_type":"getUserSipConf","url_param":"from=pwa"})", "first");
  Visit(R"({"method":"post","req_type":"getSipUserAuth","post_data":"{}"})", "second");
  ASSERT_EQ(app_.web_service.requests.size(), 2u);
  host_.webview().ClearRecords();

  app_.FinishRequest(1, 401, "denied");
  app_.FinishRequest(0, 200, R"({"conf":1})");
  const std::vector<Json::Value> posted = host_.webview().PostedData();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["jsCallId"].asString(), "second");
  EXPECT_EQ(posted[0]["code"].asInt(), 106030);
  EXPECT_FALSE(posted[0]["success"].asBool());
  EXPECT_EQ(posted[0]["http_code"].asInt(), 401);
  EXPECT_EQ(posted[0]["http_resp"].asString(), "converted:denied");
  EXPECT_EQ(posted[0]["req_type"].asString(), "getSipUserAuth");
  EXPECT_EQ(posted[1]["jsCallId"].asString(), "first");
  EXPECT_EQ(posted[1]["code"].asInt(), 0);
  EXPECT_EQ(posted[1]["http_code"].asInt(), 200);
  EXPECT_EQ(posted[1]["http_resp"].asString(), R"(converted:{"conf":1})");
}

TEST_F(FrameworkHttpCommandsTest, AnswerAfterThePageWentAwayIsDropped) {
  Visit(R"({"method":"get","req_type":"getUserSipConf"})");
  // Clearing the page pointer makes the later answer log a line and post nothing.
  framework_->diagnostic_page_ = nullptr;
  host_.webview().ClearRecords();
  app_.FinishRequest(0, 0, "", 7);
  EXPECT_TRUE(host_.webview().PostedData().empty());
  EXPECT_TRUE(host_.memory_log().Contains(" diagnostic_page_ is nullptr"));
}

TEST_F(FrameworkHttpCommandsTest, AnswerAfterTheFrameworkIsGoneIsDropped) {
  Visit(R"({"method":"get","req_type":"getUserSipConf"})");
  framework_->DetachWebview(Ruv::CStringW());
  framework_.reset();
  host_.webview().ClearRecords();
  app_.FinishRequest(0, 200, "late");
  EXPECT_TRUE(host_.webview().PostedData().empty());
  // The base destructor still calls DetachWebview, so a live framework is put back.
  framework_ = std::make_shared<DiagnosticFramework>();
}

TEST_F(FrameworkHttpCommandsTest, WithoutPtAppVisitIsAnInternalError) {
  app_.has_web_service = false;
  // Without a web service on the PT app the visit is refused with 106033.
  EXPECT_EQ(OnlyCode(Visit(R"({"method":"get","req_type":"getUserSipConf"})")), 106033);
}

}  // namespace
}  // namespace diagnostic

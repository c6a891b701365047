/*
 * Checks how the framework answers raw page texts and how it delivers replies. Each text either
 * gets exactly one failure reply carrying its call id and code, or gets no reply and may leave
 * only a log line. The exact script every reply becomes on the web view is pinned down. Other
 * tests call the outlet's Post directly to see how code and success are filled in from a result
 * code and a message. They also check where messages go when no web view is attached.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework_fixture.h"

namespace diagnostic {
namespace {

struct PageTextCase {
  std::string text;
  int answer_code;  // 0: no answer
  // Only compared when answer_code is nonzero; an empty string otherwise.
  const char* call_id;
  const char* log_text;  // the only witness of a text answered with nothing
};

// Reuses FrameworkTest's host and attached framework, run once per PageTextCase below.
class PageTextTest : public FrameworkTest, public ::testing::WithParamInterface<PageTextCase> {};

TEST_P(PageTextTest, AnswersWithTheCodeOrNothing) {
  const PageTextCase& c = GetParam();
  const std::vector<Json::Value> posted = Send(c.text);
  // A zero code means the text must produce no post at all.
  if (c.answer_code == 0) {
    EXPECT_TRUE(posted.empty());
  } else {
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["code"].asInt(), c.answer_code);
    EXPECT_EQ(posted[0]["jsCallId"].asString(), c.call_id);
    // Every answered case in the table is a refusal, so success must be false.
    EXPECT_FALSE(posted[0]["success"].asBool());
  }
  // An empty log_text means the case checks no log line; the assert keeps log checks to unanswered
  // cases only.
  if (c.log_text[0] != '\0') {
    ASSERT_EQ(c.answer_code, 0) << "an answered text is judged by its answer";
    EXPECT_TRUE(host_.memory_log().Contains(c.log_text)) << c.log_text;
  }
}

// Traced cases: "[1,2]" is valid JSON but not an object, so no reply and no log check. A numeric
// jsCallId 7 counts as a missing call id, and an empty-string id also gets no reply. A timeout of
// 1e400 overflows a double and the whole text is logged as a parse failure. 3000 nested brackets
// are also logged as a parse failure. The call id made of two invalid bytes is expected back as
// two three-byte sequences.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageTextTest,
    ::testing::Values(
        PageTextCase{"", 0, "", ": message is empty"},
        PageTextCase{"{\"jsCallId\":", 0, "", ": parse json failed"},
        PageTextCase{"[1,2]", 0, "", ""},
        PageTextCase{R"({"jsCallId":"c1","params":{"context":{}}})", 106001, "c1", ""},
        PageTextCase{R"({"functionName":5,"jsCallId":"c1","params":{"context":{}}})", 106001, "c1",
                     ""},
        PageTextCase{R"({"functionName":"Nope","jsCallId":"c2","params":{"context":{}}})", 106032,
                     "c2", ""},
        PageTextCase{R"({"functionName":"StopDiagnostic","jsCallId":"c3",)"
                     R"("params":{"context":"s"}})",
                     106032, "c3", ""},
        PageTextCase{R"({"functionName":"StopDiagnostic","jsCallId":"c4"})", 106032, "c4", ""},
        PageTextCase{R"({"functionName":"StartDiagnostic"})", 0, "", " : jsCallId not exist"},
        PageTextCase{R"({"functionName":"StopDiagnostic","jsCallId":7,"params":{}})", 0, "",
                     " : jsCallId not exist"},
        PageTextCase{R"({"functionName":"StopDiagnostic","jsCallId":"","params":{"context":{}}})",
                     0, "", ""},
        PageTextCase{R"({"functionName":"StartDiagnostic","jsCallId":"c5","params":{)"
                     R"("context":{},"taskId":1,"taskType":"ping","timeout":1e400}})",
                     0, "", ": parse json failed"},
        // A cut-off text is never acted on, though the reader had built most of an object.
        PageTextCase{R"({"functionName":"GetBasicInfo","jsCallId":"c","params":{"context":{})", 0,
                     "", ": parse json failed"},
        PageTextCase{"{\"jsCallId\":\"\xff\xfe\",\"params\":{\"context\":{}}}", 106001,
                     "\xef\xbf\xbd\xef\xbf\xbd", ""},
        PageTextCase{std::string(3000, '[') + std::string(3000, ']'), 0, "",
                     ": parse json failed"}));

// 4 << 20 is 4,194,304 'x' bytes; with no functionName the text still gets exactly one 106001
// reply.
TEST_F(FrameworkTest, HugeTextIsAnsweredOnce) {
  const std::string big(4 << 20, 'x');
  const auto posted = Send(R"({"jsCallId":"big","params":{"context":{"v":")" + big + R"("}}})");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["code"].asInt(), 106001);
}

// Fixes the exact bytes: keys in sorted order, no spaces, the reply nested under "data" and passed
// as the argument of native2js.
TEST_F(FrameworkTest, EveryPostIsOneCompactLineWrappedInData) {
  host_.webview().SendPageMessage(R"({"jsCallId":"c4","params":{"context":{}}})");
  const std::string script = host_.webview().Scripts().at(0);
  EXPECT_EQ(
      script,
      R"(window.korvoSdk.native2js({"data":{"code":106001,"jsCallId":"c4","success":false}}))");
}

struct CodeCase {
  const char* message;
  ResultCode code;
  int expected_code;
  bool expected_success;
};

// Traced rows: with no code in the message, the result code supplies it. A nonzero message code is
// kept, e.g. 106033 under SUCCESS stays 106033 with success true. A code of 0 or a non-integer is
// replaced by the result's code, 106004. success follows only the result code.
TEST_F(FrameworkTest, PostMessageCompletesCodeAndSuccess) {
  const CodeCase cases[] = {
      {"{}", RESULT_DIAGNOSTIC_SUCCESS, 0, true},
      {"{}", RESULT_DIAGNOSTIC_NO_PROVIDER_AVAILABLE, 106008, false},
      {R"({"code":106033})", RESULT_DIAGNOSTIC_SUCCESS, 106033, true},
      {R"({"code":7})", RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY, 7, false},
      {R"({"code":0})", RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY, 106004, false},
      {R"({"code":"x"})", RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY, 106004, false},
  };
  for (const CodeCase& c : cases) {
    Json::Value message = Parse(c.message);
    ASSERT_TRUE(framework_->outlet().Post("id", c.code, message));
    const auto posted = TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["code"].asInt(), c.expected_code) << c.message;
    EXPECT_EQ(posted[0]["success"].asBool(), c.expected_success) << c.message;
    EXPECT_EQ(posted[0]["jsCallId"].asString(), "id");
  }
}

// Once detached, Post has nowhere to go and returns false. After the page pointer is set, the
// message reaches the page as plain JSON, unwrapped, and no script runs.
TEST_F(FrameworkTest, WithoutWebViewMessagesGoToThePageUnwrappedOrNowhere) {
  framework_->DetachWebview(Ruv::CStringW());
  EXPECT_TRUE(host_.webview().sinks().empty());
  Json::Value message(Json::objectValue);
  EXPECT_FALSE(framework_->outlet().Post("a", RESULT_DIAGNOSTIC_SUCCESS, message));

  framework_->diagnostic_page_ = &host_.page();
  Json::Value second(Json::objectValue);
  EXPECT_TRUE(framework_->outlet().Post("b", RESULT_DIAGNOSTIC_SUCCESS, second));
  ASSERT_EQ(host_.page().messages().size(), 1u);
  EXPECT_EQ(Parse(host_.page().messages()[0]),
            Parse(R"({"code":0,"jsCallId":"b","success":true})"));
  EXPECT_TRUE(host_.webview().Scripts().empty());
}

// An id that matches no web view leaves the framework detached, so Post still fails.
TEST_F(FrameworkTest, AttachingAnUnknownInstanceKeepsTheFrameworkDetached) {
  framework_->DetachWebview(Ruv::CStringW());
  framework_->AttachWebview(L"no-such-view");
  Json::Value message(Json::objectValue);
  EXPECT_FALSE(framework_->outlet().Post("a", RESULT_DIAGNOSTIC_SUCCESS, message));
}

// The sink returns true even for text that is not JSON.
TEST_F(FrameworkTest, SinkMarksEveryMessageHandled) {
  EXPECT_TRUE(host_.webview().SendPageMessage("not json"));
}

}  // namespace
}  // namespace diagnostic

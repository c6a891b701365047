// The answer to a page text above the cap: the call id read from the text's beginning alone.
#include "channel/oversized_page_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvo_diag {
namespace {

TEST(OversizedPageTextTest, ReadsTheCallIdOnlyWhereTheBeginningHoldsItWhole) {
  const struct {
    const char* what;
    std::string beginning;
    std::optional<std::string> call_id;
  } kCases[] = {
      {"first member", R"({"jsCallId":"c1","params":{"value":"xxxx)", "c1"},
      {"after other members",
       R"( { "functionName" : "History", "n": -1.5e3, "ok": true,)"
       R"( "list": [1, {"a": "}]"}], "jsCallId" : "c2", "params":)",
       "c2"},
      {"escapes in key and value", R"({"js\u0043allId":"c\"3\u00fc","params")", "c\"3\u00fc"},
      {"a nested jsCallId is not the text's",
       R"({"params":{"jsCallId":"inner"},"jsCallId":"outer")", "outer"},
      {"cut inside the id", R"({"functionName":"History","jsCallId":"c)", std::nullopt},
      {"cut before the id", R"({"functionName":"History","params":{"value":"xxxx)", std::nullopt},
      {"an id that is no string", R"({"jsCallId":7,"params":)", std::nullopt},
      {"an empty id", R"({"jsCallId":"","params":)", std::nullopt},
      {"a key without its colon", R"({"jsCallId" "c7"})", std::nullopt},
      {"a string that looks like the member", R"({"a":"\"jsCallId\":\"forged\"","jsCallId":"c4"})",
       "c4"},
      {"not an object", R"(["jsCallId","c1",)", std::nullopt},
      {"the object ends without one", R"({"functionName":"x"}   )", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JsCallIdAtStart(c.beginning), c.call_id);
  }
}

TEST(OversizedPageTextTest, AnswersAsTheModuleRefusesAnInvalidParameter) {
  EXPECT_EQ(OversizedTextAnswer("c1"),
            R"({"data":{"code":106032,"jsCallId":"c1","success":false}})");
  // Bytes that are no UTF-8 leave the answer valid JSON: the quote after them stays.
  EXPECT_EQ(OversizedTextAnswer("ok\xC0"),
            R"({"data":{"code":106032,"jsCallId":"ok\ufffd","success":false}})");
}

}  // namespace
}  // namespace korvo_diag

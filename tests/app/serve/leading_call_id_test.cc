// The call id of a page text too long to read, from its first bytes only.
#include "serve/leading_call_id.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvo_diag {
namespace {

TEST(LeadingCallIdTest, FindsTheTopLevelIdOnlyWhenTheBeginningHoldsItWhole) {
  const struct {
    const char* beginning;
    std::optional<std::string> id;
  } kCases[] = {
      {R"({"functionName":"SetData","jsCallId":"c1","params":{"v":"xx)", "c1"},
      {" {\n \"functionName\" : \"x\" ,\t\"jsCallId\" : \"c2\"", "c2"},
      // Values before it are skipped whole, whatever brackets and quotes their strings hold.
      {R"({"a":{"b":"}\"]"},"c":[1,{"d":2}],"n":-1.5e3,"t":true,"z":null,"jsCallId":"c3"})", "c3"},
      {R"({"a":"\"jsCallId\":\"forged\"","jsCallId":"c4"})", "c4"},
      {R"({"jsCallId":"c\u00e9\n"})", "c\xc3\xa9\n"},
      {R"({"jsCallId":"c5)", std::nullopt},                         // cut inside the id
      {R"({"params":{"v":"xxxx)", std::nullopt},                    // cut before reaching it
      {R"({"params":{"jsCallId":"inner"},"v":"xx)", std::nullopt},  // not top level
      {R"({"params":{"jsCallId":"inner"}})", std::nullopt},
      {R"({"jsCallId":""})", std::nullopt},
      {R"({"jsCallId":7})", std::nullopt},
      {R"(["jsCallId","c6"])", std::nullopt},
      {R"({"jsCallId" "c7"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.beginning);
    EXPECT_EQ(LeadingCallId(c.beginning), c.id);
  }
}

}  // namespace
}  // namespace korvo_diag

// The shape check the golden files rest on: what must fail it and what must not.
#include "message_shape.h"

#include <gtest/gtest.h>

#include <string>

#include "json_text.h"

namespace korvo_contract {
namespace {

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(host::ParseJsonText(text, &value)) << text;
  return value;
}

struct ShapeCase {
  const char* what;
  const char* expected;
  const char* actual;
  const char* difference;  // the one line expected, or "" when the shapes agree
};

TEST(MessageShapeTest, DifferencesAreFoundWithTheirPath) {
  const ShapeCase cases[] = {
      {"values differ, shapes agree", R"({"a":{"Verified":false,"n":1}})",
       R"({"a":{"Verified":true,"n":2.5}})", ""},
      {"more reports of one shape", R"({"m":[{"rtt":1}]})", R"({"m":[{"rtt":1},{"rtt":2}]})", ""},
      {"renamed key", R"({"p":{"Verified":true}})", R"({"p":{"Verify":true}})",
       ".p: key \"Verified\" missing"},
      {"type changed", R"({"p":{"SN":"04"}})", R"({"p":{"SN":4}})", ".p.SN: string became number"},
      {"key inside reports", R"({"m":[{"hop":{"ip":"a"}}]})", R"({"m":[{"hop":{"addr":"a"}}]})",
       ".m[].hop: key \"ip\" missing"},
      {"one report kind among several", R"({"m":[{"a":1},{"b":{"x":1,"y":1}}]})",
       R"({"m":[{"a":1},{"b":{"x":1,"z":1}}]})", ".m[].b: key \"y\" missing"},
      {"report of a new kind", R"({"m":[{"a":1}]})", R"({"m":[{"a":1},{"c":1}]})",
       ".m[]: new element shape {\"c\":\"number\"}"},
      {"reports gone", R"({"m":[{"a":1}]})", R"({"m":[]})",
       ".m[]: no element of shape {\"a\":\"number\"}"},
      {"new key", R"({"p":{}})", R"({"p":{"x":null}})", ".p: key \"x\" is new"},
  };
  for (const ShapeCase& c : cases) {
    const auto differences = ShapeDifferences(Parse(c.expected), Parse(c.actual));
    if (*c.difference == '\0') {
      EXPECT_TRUE(differences.empty()) << c.what << ": " << differences.front();
    } else {
      ASSERT_FALSE(differences.empty()) << c.what;
      EXPECT_EQ(differences.front(), c.difference) << c.what;
    }
  }
}

}  // namespace
}  // namespace korvo_contract

/*
 * Tests the JSON field binding that command bodies use: how DeformatJson reads bound fields, what
 * FormatJson writes, and how StartDiagInfo, StopDiagInfo and FEDataInfo validate and convert page
 * parameters. Reading and validating are separate steps, so the table tests combine DeformatJson
 * with ValidateData. The last test checks that the text parser reports deep nesting as a failure.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "json_text.h"
#include "messages/command_bodies.h"
#include "messages/diag_msg.h"

namespace diagnostic {
namespace {

// A text that fails to parse marks the test failed but still returns the empty value, so the
// caller carries on.
Json::Value Parse(const std::string& text) {
  Json::Value json;
  EXPECT_TRUE(host::ParseJsonText(text, &json)) << text;
  return json;
}

// Two bindings of one key: the first one wins.
class TwiceBound : public IJsonAutoConverterImpl<TwiceBound> {
 public:
  // The two "key" bindings target members of different types; count keeps its default of 7 unless
  // read.
  static void BindFields(JsonBinder<TwiceBound>& b) {
    b.Field(&TwiceBound::first, "key");
    b.Field(&TwiceBound::second, "key");
    b.Field(&TwiceBound::count, "count");
  }
  std::string first;
  int32_t second = 0;
  uint32_t count = 7;
};

TEST(JsonBindingTest, FirstBindingOfAKeyWins) {
  TwiceBound object;
  EXPECT_TRUE(object.DeformatJson(Parse(R"({"key":"text"})")));
  EXPECT_EQ(object.first, "text");
  // Output lists keys sorted, count first, and only first fills "key".
  EXPECT_EQ(object.FormatJsonString(), R"({"count":7,"key":"text"})");
}

TEST(JsonBindingTest, MissingKeysAreSkippedAndEveryFieldIsTried) {
  TwiceBound object;
  // "count" is read although "key" fails before it in key order.
  EXPECT_FALSE(object.DeformatJson(Parse(R"({"key":5,"count":9})")));
  // The later field still received 9 although the call returned false.
  EXPECT_EQ(object.count, 9u);
  // An empty object succeeds, since absent keys are skipped rather than treated as errors.
  EXPECT_TRUE(object.DeformatJson(Parse("{}")));
  // Empty and truncated text fail to parse.
  EXPECT_FALSE(object.DeformatJsonString(""));
  EXPECT_FALSE(object.DeformatJsonString("{"));
}

TEST(JsonBindingTest, CopyBindsToItself) {
  TwiceBound original;
  original.first = "a";
  TwiceBound copy = original;
  copy.first = "b";
  // The copy's bindings read the copy's own member, giving "b" rather than the original's "a".
  EXPECT_EQ(copy.FormatJson()["key"].asString(), "b");
}

struct StartCase {
  const char* params;
  bool accepted;
};

class StartDiagInfoTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartDiagInfoTest, ReadsAndValidates) {
  StartDiagInfo info;
  // A case counts as accepted only if both reading and validation succeed.
  const bool ok = info.DeformatJson(Parse(GetParam().params)) && info.ValidateData();
  EXPECT_EQ(ok, GetParam().accepted) << GetParam().params;
}

// The cases show that timeout needs at least 5000, maxSizePerCycle cannot be negative, tasks may
// be null or an array but nothing else, taskId must be a nonzero number up to the largest uint64,
// context must be an object, and an unknown taskType passes only when tasks are given, each entry
// needing a context and a known type.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartDiagInfoTest,
    ::testing::Values(
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping"})", true},
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping","timeout":4999})", false},
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping","timeout":5000})", true},
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping","maxSizePerCycle":-1})", false},
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping","tasks":null})", true},
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping","tasks":[]})", true},
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping","tasks":"x"})", false},
        StartCase{R"({"context":{},"taskId":1,"taskType":"ping","tasks":{}})", false},
        StartCase{R"({"context":{},"taskId":1,"taskType":"nope"})", false},
        StartCase{R"({"context":{},"taskId":"1","taskType":"ping"})", false},
        StartCase{R"({"context":{},"taskId":0,"taskType":"ping"})", false},
        StartCase{R"({"context":"c","taskId":1,"taskType":"ping"})", false},
        StartCase{R"({"context":{},"taskId":18446744073709551615,"taskType":"ping"})", true},
        StartCase{R"({"context":{},"taskId":1,"taskType":"nope",
                      "tasks":[{"taskId":2,"context":{},"taskType":"mtr"}]})",
                  true},
        StartCase{R"({"context":{},"taskId":1,
                      "tasks":[{"taskId":2,"context":{},"taskType":"nope"}]})",
                  false},
        StartCase{R"({"context":{},"taskId":1,"tasks":[{"taskId":2,"taskType":"mtr"}]})", false}));

TEST(StartDiagInfoTest, DefaultsAndGroupType) {
  StartDiagInfo info;
  ASSERT_TRUE(info.DeformatJson(Parse(R"({"context":{"a":1},"taskId":1,"taskType":"x",
      "tasks":[{"taskId":2,"context":{},"taskType":"getPolicyData"}]})")));
  ASSERT_TRUE(info.ValidateData());
  // Defaults when the keys are absent: 5, 0 and 32000.
  EXPECT_EQ(info.maxSizePerCycle, 5u);
  EXPECT_EQ(info.reportCycleInterval, 0u);
  EXPECT_EQ(info.timeout, 32000u);
  // With tasks present the outer typeCode is 1 here despite taskType "x"; getPolicyData maps to
  // 16.
  EXPECT_EQ(info.task.typeCode, 1);
  EXPECT_EQ(info.task.tasks[0]->typeCode, 16);
  EXPECT_EQ(info.msgBase.context, Parse(R"({"a":1})"));
}

// Tasks are optional but must be an array, and each entry needs a nonzero taskId and an object
// context.
TEST(StopDiagInfoTest, EveryListedTaskNeedsAnIdAndAnObjectContext) {
  const struct {
    const char* params;
    bool valid;
  } cases[] = {
      {R"({"context":{},"tasks":[{"taskId":3,"context":{}}],"report":true})", true},
      {R"({"context":{},"tasks":[{"taskId":0,"context":{}}]})", false},
      {R"({"context":{},"tasks":[{"taskId":3}]})", false},
      {R"({"context":{}})", true},
      {R"({"context":{},"tasks":[]})", true},
      {R"({"context":{},"tasks":{}})", false},
  };
  for (const auto& c : cases) {
    StopDiagInfo info;
    EXPECT_EQ(info.DeformatJson(Parse(c.params)) && info.ValidateData(), c.valid) << c.params;
  }
}

TEST(FEDataInfoTest, ReadsObjectsAndArraysKeepingTheFirstValue) {
  FEDataInfo info;
  ASSERT_TRUE(info.DeformatJson(Parse(R"({"context":{},"operation":1,
      "data":[{"b":1,"a":2},{"a":3}]})")));
  // The two objects merge into one map keeping the first value of "a", 2 rather than 3; written
  // back, it becomes an array of one-key objects in key order.
  EXPECT_EQ(info.data.entries.size(), 2u);
  EXPECT_EQ(info.data.entries["a"], Json::Value(2));
  EXPECT_EQ(host::WriteCompactJson(info.FormatJson()["data"]), R"([{"a":2},{"b":1}])");
  FEDataInfo bad;
  // A number where data expects an object or an array is refused.
  EXPECT_FALSE(bad.DeformatJson(Parse(R"({"context":{},"data":7})")));
}

TEST(JsonTextTest, NestingBeyondTheReaderLimitFailsWithoutThrowing) {
  // 5000 nested brackets exceed the reader's depth limit, and the parse returns false instead of
  // throwing.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  Json::Value json;
  EXPECT_FALSE(host::ParseJsonText(deep, &json));
}

}  // namespace
}  // namespace diagnostic

// The writer of the module's messages: the JSON library's compact text for valid messages, and
// valid JSON of valid UTF-8 whatever bytes a string from outside holds.
#include "messages/page_message_writer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <limits>
#include <optional>
#include <string>

#include "json_text.h"
#include "korvotext/valid_utf8.h"

namespace diagnostic {
namespace {

std::string Written(const Json::Value& message) {
  std::string out;
  AppendPageMessage(message, &out);
  return out;
}

TEST(PageMessageWriterTest, WritesWhatTheLibrarysCompactWriterWrites) {
  Json::Value message(Json::objectValue);
  message["data"]["jsCallId"] = "c1";
  message["data"]["code"] = 106032;
  message["data"]["success"] = false;
  message["data"]["nothing"] = Json::Value();
  message["data"]["list"] = Json::Value(Json::arrayValue);
  message["data"]["object"] = Json::Value(Json::objectValue);
  message["b"].append(-1);
  message["b"].append(Json::UInt64(std::numeric_limits<uint64_t>::max()));
  message["b"].append(Json::Int64(std::numeric_limits<int64_t>::min()));
  message["b"].append(0.1);
  message["b"].append(3.0);
  message["b"].append(1e300);
  message["b"].append(std::numeric_limits<double>::infinity());
  message["text"] =
      "quote\" back\\ \b\f\n\r\t \x01\x1F\x7F / Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80";
  message[std::string("key with \0 nul", 14)] = std::string("a\0b", 3);
  message["\xC3\xA4"] = "member names are escaped too";
  EXPECT_EQ(Written(message), host::WriteCompactJson(message));
}

TEST(PageMessageWriterTest, StringsThatAreNotUtf8KeepTheirQuotesAndBecomeValid) {
  Json::Value message(Json::objectValue);
  message["host"] = "ok-host\xC0";
  message["cert"]["subject"] = "CN=\xF0\x9F\x98";
  message["name\xFF"] = "\xED\xA0\x80";
  const std::string text = Written(message);
  ASSERT_TRUE(korvotext::IsValidUtf8(text));
  Json::Value parsed;
  ASSERT_TRUE(host::ParseJsonText(text, &parsed, nullptr, host::JsonSyntax::kStrict)) << text;
  EXPECT_EQ(parsed["host"].asString(), "ok-host\xEF\xBF\xBD");
  EXPECT_EQ(parsed["cert"]["subject"].asString(), "CN=\xEF\xBF\xBD");
  EXPECT_EQ(parsed["name\xEF\xBF\xBD"].asString(), korvotext::ValidUtf8("\xED\xA0\x80"));
  EXPECT_EQ(parsed.size(), 3u);
}

TEST(PageMessageWriterTest, CompletedMembersAreWrittenAsIfSetOnTheMessage) {
  Json::Value full(Json::objectValue);
  for (const char* name : {"a", "code", "jsCallId", "k", "success", "z"}) full[name] = name;
  full["code"] = 7;
  const struct {
    const char* what;
    Json::Value message;
    std::optional<int32_t> code;
  } kCases[] = {
      {"null", Json::Value(), 0},
      {"empty", Json::Value(Json::objectValue), 106032},
      {"own members around them", full, 5},
      {"its own code kept", full, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Json::Value expected = c.message;
    expected["jsCallId"] = "c1";
    if (c.code) expected["code"] = *c.code;
    expected["success"] = false;
    std::string out = "prefix:";
    AppendPageMessage(c.message, CompletedMembers{"c1", c.code, false}, &out);
    EXPECT_EQ(out, "prefix:" + host::WriteCompactJson(expected));
  }
}

}  // namespace
}  // namespace diagnostic

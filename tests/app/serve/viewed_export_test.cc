// The export `serve --view` hands the page: the file's bytes as they are or a refusal, and the
// members that make a file an export, held to the page's own list.
#include "serve/viewed_export.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "json_text.h"
#include "temp_home.h"

namespace korvo_diag {
namespace {

using host::linux_host::TempHome;

TEST(ViewedExportTest, ExportMembersAreThePagesExportMembers) {
  std::ifstream in(std::string(KORVO_RESOURCES_DIR) + "/protocol.js");
  const std::string protocol((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::smatch block;
  ASSERT_TRUE(std::regex_search(protocol, block,
                                std::regex(R"(ExportMember = Object\.freeze\(\{([^}]*)\}\))")));
  std::set<std::string> page;
  const std::string members = block[1];
  const std::regex entry(R"((\w+)\s*:\s*'(\w+)')");
  for (std::sregex_iterator it(members.begin(), members.end(), entry), end; it != end; ++it) {
    page.insert((*it)[2]);
  }
  EXPECT_EQ(page, std::set<std::string>(std::begin(kExportMembers), std::end(kExportMembers)));
}

TEST(ViewedExportTest, HandsThePageTheBytesOfEachExportAsTheyAre) {
  TempHome home;
  for (const char* member : kExportMembers) {
    SCOPED_TRACE(member);
    // Escapes, a NUL, characters of every length and a value the writer would escape.
    const std::string bytes = std::string("{\"") + member +
                              "\": {\"host\": \"ok-h\\u00f6st\\\"\", \"raw\": \"Grüße ✓ 😀 \\t\"," +
                              " \"nul\": \"a\\u0000b\"}}\n";
    home.Write("export.json", bytes);
    std::string error;
    const std::optional<std::string> document = ViewDocumentOf(home.File("export.json"), &error);
    ASSERT_TRUE(document) << error;
    Json::Value parsed;
    ASSERT_TRUE(host::ParseJsonText(*document, &parsed, nullptr, host::JsonSyntax::kStrict));
    EXPECT_EQ(parsed["file"].asString(), "export.json");
    EXPECT_EQ(parsed["text"].asString(), bytes);
  }
}

TEST(ViewedExportTest, RefusesWhatIsNotUtf8WithASentence) {
  TempHome home;
  const char* kBad[] = {
      "ok-host\xC0",       // a lead byte before the closing quote
      "\xC0\xAF",          // an overlong "/"
      "\xED\xA0\x80",      // a surrogate
      "\xF0\x9F\x98",      // a cut sequence
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // a lone continuation byte
  };
  for (const char* bad : kBad) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    home.Write("export.json", std::string("{\"pingTest\": {\"host\": \"") + bad + "\"}}");
    std::string error;
    EXPECT_FALSE(ViewDocumentOf(home.File("export.json"), &error));
    EXPECT_EQ(error, home.File("export.json") +
                         " is not an export of the diagnostics page: it is not UTF-8 text");
  }
}

TEST(ViewedExportTest, AFileNameThatIsNotUtf8ReachesThePageAsValidJson) {
  TempHome home;
  home.Write("r\xC0port.json", R"({"pingTest": {}})");
  std::string error;
  const std::optional<std::string> document = ViewDocumentOf(home.File("r\xC0port.json"), &error);
  ASSERT_TRUE(document) << error;
  Json::Value parsed;
  ASSERT_TRUE(host::ParseJsonText(*document, &parsed, nullptr, host::JsonSyntax::kStrict));
  EXPECT_EQ(parsed["file"].asString(), "r\xEF\xBF\xBDport.json");
  EXPECT_EQ(parsed["text"].asString(), R"({"pingTest": {}})");
}

}  // namespace
}  // namespace korvo_diag

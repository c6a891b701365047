#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "check_reasons.h"
#include "cli/check_report_text.h"

namespace korvo_diag {
namespace {

using ::testing::HasSubstr;

// The figures each code may carry, read from the comment lines of the reason list: what the
// module sends is what that list names, so a placeholder outside it would never be filled.
std::map<std::string, std::set<std::string>> DocumentedFigures() {
  std::ifstream file(KORVO_RESOURCES_DIR "/../client-app-common/kDiagnostic/check_reasons.h");
  std::map<std::string, std::set<std::string>> figures;
  std::set<std::string> group;
  std::string line;
  while (std::getline(file, line)) {
    const size_t row = line.find("X(k");
    if (row != std::string::npos) {
      const size_t open = line.find('"', row);
      figures[line.substr(open + 1, line.find('"', open + 1) - open - 1)] = group;
      continue;
    }
    const size_t begin = line.find("/* ");
    const size_t end = line.find(" */");
    if (begin == std::string::npos || end == std::string::npos || line.find("#define") == 0) {
      continue;
    }
    std::string names = line.substr(begin + 3, end - begin - 3);
    const size_t colon = names.find(':');
    if (colon != std::string::npos) {
      group.clear();
      names = names.substr(colon + 1);
    }
    std::string name;
    int depth = 0;
    for (char c : names + ",") {
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      if (c == ',' && depth == 0) {
        if (!name.empty()) group.insert(name);
        name.clear();
      } else if (depth == 0 && c != ')' && c != ' ') {
        name += c;
      }
    }
  }
  return figures;
}

TEST(CheckReportText, EveryReasonIsWordedWithItsOwnFiguresAndAdviceWhenNotFine) {
  const std::map<std::string, std::set<std::string>> documented = DocumentedFigures();
  ASSERT_EQ(documented.size(), diagnostic::kCheckReasonCount) << "the reason list was not read";
  for (const diagnostic::CheckReasonInfo& info : diagnostic::kCheckReasons) {
    SCOPED_TRACE(info.code);
    ASSERT_TRUE(HasWords(info.code)) << "no words for " << info.code;
    Json::Value figures(Json::objectValue);
    for (const std::string& name : documented.at(info.code)) figures[name] = 2;
    const CheckWords words = WordsOf(info.code, figures);
    EXPECT_THAT(words.missing, ::testing::IsEmpty());
    for (const std::string& name : FiguresUsed(info.code)) {
      EXPECT_EQ(documented.at(info.code).count(name), 1u) << "{" << name << "} is not a figure";
    }
    EXPECT_FALSE(words.sentence.empty());
    EXPECT_EQ(words.advice.empty(), info.verdict == diagnostic::CheckVerdict::kFine);
  }
}

TEST(CheckReportText, FiguresReadAsDurationsCountsAndLibraryWords) {
  struct Case {
    const char* code;
    Json::Value figures;
    std::string expected;  // in the sentence
  };
  auto figures = [](std::initializer_list<std::pair<const char*, Json::Value>> pairs) {
    Json::Value object(Json::objectValue);
    for (const auto& [name, value] : pairs) object[name] = value;
    return object;
  };
  const Case cases[] = {
      {"route.tcp_ok", figures({{"port", 443}, {"hops", 3}, {"avg_ms", 23.4}}),
       "TCP to port 443 reaches the server in 3 hops, 23 ms."},
      {"route.ok", figures({{"hops", 1}, {"avg_ms", 0.42}}), "in 1 hop, 0.4 ms."},
      {"names.slow", figures({{"host", "a.test"}, {"ms", 2345.0}, {"server", "198.18.0.53"}}),
       "slowly: 2.3 s (198.18.0.53)."},
      {"http.timeout",
       figures({{"host", "a.test"}, {"port", 443}, {"took_ms", 999.7}, {"phase", "connect"}}),
       "within 1.0 s."},
      {"http.unreachable", figures({{"host", "a.test"}, {"port", 443}, {"curl_code", 7}}),
       std::string(": ") + curl_easy_strerror(CURLE_COULDNT_CONNECT) + "."},
      {"media.udp",
       figures({{"server", "s:3478"},
                {"rtt_ms", 12},
                {"jitter_ms", 1.5},
                {"loss", 0.25},
                {"band", "good"},
                {"mos", 4.41}}),
       "12 ms round trip, 1.5 ms jitter, 0.25% lost; a voice call would be good (MOS 4.41)."},
      {"overall.fine", figures({{"steps", 7}}), "all 7 steps are fine."},
      {"names.no_answer", figures({{"host", "a.test"}, {"servers", "198.18.0.53"}}),
       "the name server 198.18.0.53 did not answer."},
      {"names.refused", figures({{"host", "a.test"}, {"servers", "198.18.0.53, 198.18.0.54"}}),
       "the name servers 198.18.0.53, 198.18.0.54 refused to answer."},
      {"ping.ok", figures({{"sent", 4}, {"received", 4}, {"avg_ms", 0.0}}),
       "4 of 4 pings answered, under 0.1 ms on average."},
      // A rule leaves out what it does not know; so do the words.
      {"cert.ok", figures({{"host", "a.test"}}), "The certificate of a.test is trusted."},
      {"http.failed", figures({{"host", "a.test"}, {"port", 443}, {"phase", ""}, {"status", 0}}),
       "The visit to a.test port 443 failed."},
      {"http.failed",
       figures({{"host", "a.test"}, {"port", 443}, {"phase", "tls"}, {"curl_code", 35}}),
       std::string("failed at tls: ") + curl_easy_strerror(CURLE_SSL_CONNECT_ERROR) + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_THAT(WordsOf(c.code, c.figures).sentence, HasSubstr(c.expected));
  }
  EXPECT_EQ(CountText(2, "entry", "entries"), "2 entries");
  EXPECT_EQ(CountText(1, "entry", "entries"), "1 entry");
}

TEST(CheckReportText, UnknownCodesAndMissingFiguresStayReadable) {
  Json::Value figures(Json::objectValue);
  figures["hops"] = 4;
  EXPECT_EQ(WordsOf("route.new_finding", figures).sentence, "route.new_finding hops=4");
  const CheckWords words = WordsOf("names.no_answer", Json::Value("not an object"));
  EXPECT_EQ(words.sentence, "? did not resolve: the ? did not answer.");
  EXPECT_THAT(words.missing, ::testing::Contains("servers"));
}

}  // namespace
}  // namespace korvo_diag

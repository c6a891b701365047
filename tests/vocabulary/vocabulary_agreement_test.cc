// The module's result codes, task types and reason keys are listed once in C++; the page's
// protocol table, its two catalogues, the host's stderr texts and the tables of doc/protocol.md are
// held to those lists here, in both directions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "check_reasons.h"
#include "diagnostic_reasons.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "module_host/result_code_text.h"

namespace {

namespace d = diagnostic;
using Words = std::set<std::string>;

// Resolves the path against KORVO_SOURCE_DIR and reads the whole file as bytes; a file that cannot
// be opened yields an empty string, which the checks below report as "nothing found" rather than
// crashing.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(KORVO_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// From `start` up to the first `end` after it; empty when `start` is missing.
std::string Section(const std::string& text, const std::string& start, const std::string& end) {
  const size_t from = text.find(start);
  if (from == std::string::npos) return "";
  // The search for `end` starts after `start` so the start marker cannot end its own section, and
  // the result excludes `end` itself; for example Section("a{b}c", "{", "}") finds from 1 and to 3
  // and returns "{b". A missing `end` runs the section to the end of the text.
  const size_t to = text.find(end, from + start.size());
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The first capture group of every match.
Words Captures(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  Words found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    // Group 1 must exist in `pattern`; the set drops duplicates, so a word matched several times
    // counts once.
    found.insert((*it)[1].str());
  }
  return found;
}

// "" when both hold the same words, else what `actual` lacks and what it has beyond `expected`.
std::string Disagreement(const Words& expected, const Words& actual) {
  // Example: expected {1, 2} and actual {2, 3} give "missing: 1; extra: 3".
  std::string missing;
  std::string extra;
  for (const std::string& word : expected) {
    if (!actual.count(word)) missing += " " + word;
  }
  for (const std::string& word : actual) {
    if (!expected.count(word)) extra += " " + word;
  }
  if (missing.empty() && extra.empty()) return "";
  return "missing:" + (missing.empty() ? " none" : missing) +
         "; extra:" + (extra.empty() ? " none" : extra);
}

void ExpectSame(const Words& expected, const Words& actual, const std::string& where) {
  // ASSERT here returns only from this helper, so the calling test goes on to its next check. An
  // empty C++ list would otherwise let an empty file pass vacuously.
  ASSERT_FALSE(expected.empty()) << "the C++ list for " << where << " is empty";
  // A wrong path or a changed marker makes Section or Captures return nothing, which is reported
  // here instead of as a long "missing" list.
  ASSERT_FALSE(actual.empty()) << where << ": nothing found (file missing or format changed)";
  EXPECT_EQ(Disagreement(expected, actual), "") << where;
}

Words CodesWhere(bool (*keep)(const d::ResultCodeInfo&)) {
  Words codes;
  for (const d::ResultCodeInfo& row : d::kResultCodes) {
    // Codes are kept as decimal text so they compare directly with what the regexes capture from
    // the sources.
    if (keep(row)) codes.insert(std::to_string(row.code));
  }
  return codes;
}

bool Answered(const d::ResultCodeInfo& row) { return row.answered == d::CodeAnswered::kAnswered; }
bool HasPageSentence(const d::ResultCodeInfo& row) {
  return row.pageText == d::CodePageText::kSentence;
}

TEST(VocabularyAgreement, PageSentencesCoverExactlyTheCodesMarkedForThem) {
  const Words expected = CodesWhere(HasPageSentence);
  const std::string protocol = ReadSource("resources/protocol.js");
  // Every standalone number between the KNOWN_CODES marker and the first "]);" after it is taken
  // as a code.
  ExpectSame(expected,
             Captures(Section(protocol, "export const KNOWN_CODES", "]);"), R"(\b(\d+)\b)"),
             "KNOWN_CODES in resources/protocol.js");
  for (const char* catalogue : {"resources/i18n/en.js", "resources/i18n/de.js"}) {
    ExpectSame(expected, Captures(ReadSource(catalogue), R"('code\.(\d+)')"),
               std::string("\"code.N\" sentences of ") + catalogue);
  }
}

TEST(VocabularyAgreement, CodesThePageNamesAreCodesTheModuleAnswers) {
  // Only the values after each colon are kept; the names on the left of the Code table are not
  // checked.
  const Words named = Captures(
      Section(ReadSource("resources/protocol.js"), "export const Code =", "});"), R"(:\s*(\d+))");
  ASSERT_FALSE(named.empty()) << "no Code table in resources/protocol.js";
  const Words answered = CodesWhere(Answered);
  // This holds in one direction only: the page may name fewer codes than the module answers, but
  // never one it does not answer.
  for (const std::string& code : named) {
    EXPECT_TRUE(answered.count(code))
        << "Code in resources/protocol.js names " << code << ", which the module never answers";
  }
}

TEST(VocabularyAgreement, ProtocolPageAndStderrTextsCoverExactlyTheAnsweredCodes) {
  // The section runs from the heading up to the next line that starts with "#", and only rows
  // whose first cell is a bare number count.
  const std::string table = Section(ReadSource("doc/protocol.md"), "## Result codes", "\n#");
  ExpectSame(CodesWhere(Answered), Captures(table, R"(\n\| (\d+) \|)"),
             "the result code table of doc/protocol.md");
  for (const d::ResultCodeInfo& row : d::kResultCodes) {
    // "unknown code" is taken as ResultCodeText's answer for a code it has no text for, so a code
    // has a stderr text exactly when it is answered.
    const bool has_text = std::string(korvo_diag::ResultCodeText(row.code)) != "unknown code";
    EXPECT_EQ(has_text, Answered(row))
        << row.name << " (" << row.code << ")"
        << (has_text ? " has a stderr text but is never answered" : " has no stderr text");
  }
}

TEST(VocabularyAgreement, TaskTypeNamesAgreeWithThePageAndTheProtocolPage) {
  Words all;
  Words served;
  for (const d::TaskTypeInfo& row : d::kTaskTypes) {
    // A row whose name maps back to another row's type fails here, which catches one name listed
    // for two types.
    EXPECT_EQ(d::TaskTypeFromName(row.name), row.type) << row.name << " is listed twice";
    all.insert(row.name);
    if (row.served == d::TaskServed::kServed) served.insert(row.name);
  }
  // Because the set keeps each name once, a size below the table's length also means some name
  // repeats.
  EXPECT_EQ(all.size(), std::size(d::kTaskTypes));
  ExpectSame(served,
             Captures(Section(ReadSource("resources/protocol.js"), "export const Task =", "});"),
                      R"(:\s*'([^']+)')"),
             "Task in resources/protocol.js (the types this module serves)");
  const std::string table = Section(ReadSource("doc/protocol.md"), "## Task types", "\n#");
  Words documented;
  // The first cell of each table row may hold several backticked names, so every one of them is
  // collected.
  for (const std::string& cell : Captures(table, R"(\n\| ([^|]+) \|)")) {
    for (const std::string& name : Captures(cell, "`([^`]+)`")) documented.insert(name);
  }
  ExpectSame(all, documented, "the task type table of doc/protocol.md");
}

TEST(VocabularyAgreement, EveryReasonKeyHasASentenceInBothCatalogues) {
  Words keys;
  for (size_t i = 0; i < d::kReasonCount; ++i) keys.insert(d::kReasons[i].key);
  for (const char* catalogue : {"resources/i18n/en.js", "resources/i18n/de.js"}) {
    ExpectSame(keys, Captures(ReadSource(catalogue), R"('reason\.([a-z0-9_]+)')"),
               std::string("\"reason.KEY\" sentences of ") + catalogue);
  }
}

// The module sends the check's findings as codes; each must read as a sentence in both languages,
// and one that is not fine must also say what to do about it.
TEST(VocabularyAgreement, EveryCheckReasonHasASentenceAndAdviceInBothCatalogues) {
  Words codes;
  Words advised;
  for (const d::CheckReasonInfo& row : d::kCheckReasons) {
    codes.insert(row.code);
    // Each reason whose verdict is not fine must also have advice; fine ones need only the
    // sentence.
    if (row.verdict != d::CheckVerdict::kFine) advised.insert(row.code);
  }
  for (const char* catalogue : {"resources/i18n/en.js", "resources/i18n/de.js"}) {
    const std::string text = ReadSource(catalogue);
    // The closing quote right after the two-part code keeps the ".do" advice keys out of this set;
    // they are matched separately below.
    ExpectSame(codes, Captures(text, R"('verdict\.([a-z0-9_]+\.[a-z0-9_]+)')"),
               std::string("\"verdict.CODE\" sentences of ") + catalogue);
    ExpectSame(advised, Captures(text, R"('verdict\.([a-z0-9_]+\.[a-z0-9_]+)\.do')"),
               std::string("\"verdict.CODE.do\" advice of ") + catalogue);
  }
}

}  // namespace

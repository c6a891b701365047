// Tests of the host runtime's helpers: the UTF-8 conversions and the memory-log line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "recording_memory_log.h"
#include "ruv/cstring.h"
#include "tsl/memlog.h"

namespace host_runtime_test {
namespace {

using ::testing::SizeIs;

// ---- UTF-8 conversions ----------------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  std::string utf8;
  std::wstring wide;
};
std::ostream& operator<<(std::ostream& os, const RoundTripCase& c) { return os << c.name; }

class Utf8RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Utf8RoundTripTest, ValidTextConvertsExactlyBothWays) {
  const RoundTripCase& c = GetParam();
  EXPECT_EQ(std::wstring(ruv_str_convert::Utf8ToWide(c.utf8)), c.wide);
  EXPECT_EQ(ruv_str_convert::WideToUtf8(c.wide), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8RoundTripTest,
    ::testing::Values(
        RoundTripCase{"Empty", "", L""},
        RoundTripCase{"Ascii", "GetBasicInfo 42", L"GetBasicInfo 42"},
        RoundTripCase{"TwoByte", "caf\xC3\xA9 \xC3\x9F", L"caf\u00E9 \u00DF"},
        RoundTripCase{"ThreeByte", "\xE2\x82\xAC\xE4\xB8\xAD\xEF\xBF\xBF", L"\u20AC\u4E2D\uFFFF"},
        RoundTripCase{"FourByte", "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF",
                      L"\U0001F600\U0001D11E\U0010FFFF"},
        RoundTripCase{"Mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z",
                      L"a\u00E9\u20AC\U0001F600z"},
        // ASCII runs of every length modulo 4 between wider characters.
        RoundTripCase{"AsciiRunsAroundWideCharacters",
                      "abcdefg\xC3\xA9hijklmnop\xE2\x82\xACqr\xF0\x9F\x98\x80stuvwxyz!",
                      L"abcdefg\u00E9hijklmnop\u20ACqr\U0001F600stuvwxyz!"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

struct BadUtf8Case {
  const char* name;
  std::string utf8;
  std::wstring wide;  // one U+FFFD per maximal bad subpart
};
std::ostream& operator<<(std::ostream& os, const BadUtf8Case& c) { return os << c.name; }

class BadUtf8Test : public ::testing::TestWithParam<BadUtf8Case> {};

TEST_P(BadUtf8Test, MalformedBytesBecomeReplacementCharacters) {
  const BadUtf8Case& c = GetParam();
  EXPECT_EQ(std::wstring(ruv_str_convert::Utf8ToWide(c.utf8)), c.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadUtf8Test,
    ::testing::Values(BadUtf8Case{"LoneContinuation", "a\x80z", L"a\uFFFDz"},
                      BadUtf8Case{"InvalidLeadBytes", "\xC0\xC1\xF5\xFF",
                                  L"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      BadUtf8Case{"Overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
                      BadUtf8Case{"OverlongThreeByte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
                      BadUtf8Case{"EncodedSurrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
                      BadUtf8Case{"AboveMaximum", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      BadUtf8Case{"TruncatedAtEnd", "a\xF0\x9F\x98", L"a\uFFFD"},
                      BadUtf8Case{"TruncatedBeforeAscii", "\xE2\x82z", L"\uFFFDz"},
                      BadUtf8Case{"TruncatedBeforeLead", "\xE2\x82\xC3\xA9", L"\uFFFD\u00E9"}),
    [](const ::testing::TestParamInfo<BadUtf8Case>& info) { return info.param.name; });

struct BadWideCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
};
std::ostream& operator<<(std::ostream& os, const BadWideCase& c) { return os << c.name; }

class BadWideTest : public ::testing::TestWithParam<BadWideCase> {};

TEST_P(BadWideTest, SurrogatesAndOutOfRangeValuesBecomeReplacementCharacters) {
  const BadWideCase& c = GetParam();
  EXPECT_EQ(ruv_str_convert::WideToUtf8(c.wide), c.utf8);
}

std::wstring Wide(std::initializer_list<uint32_t> units) {
  std::wstring s;
  for (uint32_t u : units) s.push_back(static_cast<wchar_t>(u));
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadWideTest,
    ::testing::Values(BadWideCase{"HighSurrogate", Wide({'a', 0xD800, 'z'}), "a\xEF\xBF\xBDz"},
                      BadWideCase{"LowSurrogate", Wide({0xDFFF}), "\xEF\xBF\xBD"},
                      // A UTF-16 pair is two bad values in a 32-bit wide string, not one character.
                      BadWideCase{"SurrogatePair", Wide({0xD83D, 0xDE00}),
                                  "\xEF\xBF\xBD\xEF\xBF\xBD"},
                      BadWideCase{"AboveMaximum", Wide({0x110000}), "\xEF\xBF\xBD"},
                      BadWideCase{"Negative", Wide({0xFFFFFFFFu}), "\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<BadWideCase>& info) { return info.param.name; });

// ---- Memory-log lines -----------------------------------------------------------------------

struct FunctionNameCase {
  const char* name;
  const char* pretty;
  const char* qualified;
};
std::ostream& operator<<(std::ostream& os, const FunctionNameCase& c) { return os << c.name; }

class QualifiedFunctionNameTest : public ::testing::TestWithParam<FunctionNameCase> {};

TEST_P(QualifiedFunctionNameTest, KeepsOnlyTheQualifiedName) {
  const FunctionNameCase& c = GetParam();
  EXPECT_EQ(tsl::QualifiedFunctionName(c.pretty), c.qualified);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QualifiedFunctionNameTest,
    ::testing::Values(
        FunctionNameCase{"Method", "int32_t diagnostic::DiagnosticFramework::RegisterProvider(int)",
                         "diagnostic::DiagnosticFramework::RegisterProvider"},
        FunctionNameCase{"Static", "static void ns::C::Make()", "ns::C::Make"},
        FunctionNameCase{"ConstMethod", "bool ns::C::Get(std::string*) const", "ns::C::Get"},
        FunctionNameCase{"Constructor", "ns::C::C(int)", "ns::C::C"},
        FunctionNameCase{"Destructor", "virtual ns::C::~C()", "ns::C::~C"},
        FunctionNameCase{"TemplateReturn", "std::map<int, std::vector<int> > ns::C::Table()",
                         "ns::C::Table"},
        FunctionNameCase{"TemplateArguments", "void ns::f(T) [with T = std::pair<int, int>]",
                         "ns::f"},
        FunctionNameCase{"Lambda", "ns::C::Run()::<lambda()>", "ns::C::Run"},
        FunctionNameCase{"CallOperator", "void ns::C::operator()() const", "ns::C::operator()"},
        FunctionNameCase{"ComparisonOperator", "bool ns::C::operator==(const ns::C&) const",
                         "ns::C::operator=="},
        FunctionNameCase{"AnonymousNamespace", "void {anonymous}::Helper()", "{anonymous}::Helper"},
        FunctionNameCase{"FreeFunction", "int main()", "main"}),
    [](const ::testing::TestParamInfo<FunctionNameCase>& info) { return info.param.name; });

TEST(MakeLogTagTest, IsElevenBase32CharactersOfTheFileNameAndLine) {
  const std::string tag = tsl::MakeLogTag("/src/a/diagnostic_framework.cc", 120);

  EXPECT_THAT(tag, SizeIs(11));
  EXPECT_EQ(tag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
  EXPECT_EQ(tag, tsl::MakeLogTag("other/dir/diagnostic_framework.cc", 120));
  EXPECT_NE(tag, tsl::MakeLogTag("/src/a/diagnostic_framework.cc", 121));
  EXPECT_NE(tag, tsl::MakeLogTag("/src/a/diagnostic_bridge.cc", 120));
}

class MemoryLogLineTest : public ::testing::Test {
 protected:
  MemoryLogLineTest() { host::InstallMemoryLog(&log_); }
  ~MemoryLogLineTest() override { host::InstallMemoryLog(nullptr); }

  // The one line written so far.
  std::string OnlyLine() const {
    const std::vector<host::testing::RecordingMemoryLog::Line> lines = log_.Lines();
    EXPECT_THAT(lines, SizeIs(1));
    return lines.empty() ? std::string() : lines[0].text;
  }

  host::testing::RecordingMemoryLog log_;
};

constexpr tsl::memlog_stream_t kLog(1066);

class Writer {
 public:
  // Writes one line whose header is known: "#" + tag of (this file, kLine) + "#[...Emit] ".
  static constexpr int kLine = __LINE__ + 2;
  static void Emit(const std::vector<std::string_view>& parts) {
    tsl::memlog_line_t line(kLog, tsl::kLogWarning, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    for (std::string_view part : parts) line << part;
  }
};

TEST_F(MemoryLogLineTest, ALineIsTagThenQualifiedNameThenText) {
  Writer::Emit({" provider type unknown ", "7"});

  const std::vector<host::testing::RecordingMemoryLog::Line> lines = log_.Lines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_EQ(lines[0].module, 1066);
  EXPECT_EQ(lines[0].mem_level, tsl::kMemWarning);
  EXPECT_EQ(lines[0].text, "#" + tsl::MakeLogTag(__FILE__, Writer::kLine) +
                               "#[host_runtime_test::{anonymous}::Writer::Emit] "
                               " provider type unknown 7");
  EXPECT_TRUE(log_.Contains(" provider type unknown 7"));
}

TEST_F(MemoryLogLineTest, TheMacroStreamsTextsNumbersAndBools) {
  MEMORY_LOG(kLog, tsl::kLogError) << " code " << 106033 << " ok " << false << " " << -1;

  EXPECT_EQ(host::testing::RecordingMemoryLog::TextAfterBracket(OnlyLine()),
            " code 106033 ok false -1");
  EXPECT_EQ(log_.Lines()[0].mem_level, tsl::kMemError);
}

struct CutCase {
  const char* name;
  int fill_to;             // bytes of the line before `piece`
  std::string piece;       // streamed after the filler
  std::string tail;        // streamed last
  size_t expected_length;  // of the written line
};
std::ostream& operator<<(std::ostream& os, const CutCase& c) { return os << c.name; }

class MemoryLogCutTest : public MemoryLogLineTest, public ::testing::WithParamInterface<CutCase> {};

// The line is the longest prefix of header + filler + piece + tail that has at most 2048 bytes
// and ends on a character boundary; nothing streamed after a cut is kept.
TEST_P(MemoryLogCutTest, ALongLineIsCutAtTheLastWholeCharacterWithin2048Bytes) {
  const CutCase& c = GetParam();
  Writer::Emit({});
  const std::string header = OnlyLine();
  log_.Clear();
  const std::string filler(static_cast<size_t>(c.fill_to) - header.size(), 'x');

  Writer::Emit({filler, c.piece, c.tail});

  const std::string full = header + filler + c.piece + c.tail;
  const std::string line = OnlyLine();
  EXPECT_EQ(line.size(), c.expected_length);
  EXPECT_EQ(line, full.substr(0, c.expected_length));
  EXPECT_EQ(ruv_str_convert::WideToUtf8(ruv_str_convert::Utf8ToWide(line)), line);
}

const std::string kEuro = "\xE2\x82\xAC";       // 3 bytes
const std::string kSmile = "\xF0\x9F\x98\x80";  // 4 bytes
const std::string kEAcute = "\xC3\xA9";         // 2 bytes

INSTANTIATE_TEST_SUITE_P(Cases, MemoryLogCutTest,
                         ::testing::Values(CutCase{"FitsExactly", 2044, kSmile, "", 2048},
                                           CutCase{"AsciiOverflow", 2040, "abcdefgh", "ij", 2048},
                                           CutCase{"TwoByteStraddles", 2047, kEAcute, "", 2047},
                                           CutCase{"ThreeByteStraddles", 2046, kEuro, "", 2046},
                                           CutCase{"FourByteStraddles", 2045, kSmile, "", 2045},
                                           CutCase{"NothingAfterACut", 2045, kSmile, "abc", 2045},
                                           CutCase{"WholeCharactersBeforeTheCutStay", 2040,
                                                   kEuro + kEuro + kEuro, "", 2046}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace host_runtime_test

// More promises of the memory-log contract, run against the recording log of the unit tests and
// the Linux log alike: which lines a dump holds, one line per entry, and that no credentials
// reach one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "recording_memory_log.h"
#include "system/memory_log.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

struct LinuxLogSide {
  tsl::IMemoryLog& log() { return memory; }
  TempHome home;
  MemoryLog memory{home.path()};
};

struct RecordingLogSide {
  tsl::IMemoryLog& log() { return recording; }
  TempHome home;
  host::testing::RecordingMemoryLog recording;
};

template <typename Side>
class MemoryLogRulesContractTest : public ::testing::Test {
 protected:
  std::vector<std::string> DumpedLines() {
    const std::string path = side_.home.File("dump.log");
    EXPECT_TRUE(side_.log().DumpToFile(path));
    std::istringstream text(side_.home.Read(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  Side side_;
};

using LogSides = ::testing::Types<LinuxLogSide, RecordingLogSide>;
TYPED_TEST_SUITE(MemoryLogRulesContractTest, LogSides);

TYPED_TEST(MemoryLogRulesContractTest, ADumpHoldsTheLinesThatPassedTheLevelWhenWritten) {
  tsl::IMemoryLog& log = this->side_.log();
  log.SetCurrentLogLevel(tsl::kMemError);
  log.Write(1066, tsl::kMemInfo, "info while errors only");
  log.Write(1066, tsl::kMemError, "error while errors only");
  log.SetCurrentLogLevel(tsl::kMemAll);
  log.Write(1066, tsl::kMemDebug, "debug while all");
  log.SetCurrentLogLevel(tsl::kMemFatal);  // a later level takes nothing back
  EXPECT_THAT(this->DumpedLines(),
              ::testing::ElementsAre(::testing::EndsWith("error while errors only"),
                                     ::testing::EndsWith("debug while all")));
}

TYPED_TEST(MemoryLogRulesContractTest, EachEntryIsOneLineWithoutCredentials) {
  tsl::IMemoryLog& log = this->side_.log();
  log.Write(1066, tsl::kMemError, "visit https://alice:secret@example.test/x failed\r\nretry");
  EXPECT_THAT(this->DumpedLines(), ::testing::ElementsAre(::testing::EndsWith(
                                       "visit https://***@example.test/x failed\\r\\nretry")));
}

}  // namespace
}  // namespace host::linux_host

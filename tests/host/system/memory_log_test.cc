#include "system/memory_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_home.h"

namespace host::linux_host {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

class MemoryLogTest : public ::testing::Test {
 protected:
  std::vector<std::string> DumpedLines(MemoryLog& log) {
    const std::string path = home_.File("dump.log");
    EXPECT_TRUE(log.DumpToFile(path));
    std::istringstream text(home_.Read(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  TempHome home_;
};

TEST_F(MemoryLogTest, KeepsLinesAtOrBelowTheCurrentLevel) {
  struct Case {
    int32_t current;
    int32_t written;
    bool kept;
  };
  const Case cases[] = {
      {tsl::kMemInfo, tsl::kMemError, true},
      {tsl::kMemInfo, tsl::kMemInfo, true},
      {tsl::kMemInfo, tsl::kMemDebug, false},
      {tsl::kMemFatal, tsl::kMemError, false},
      {tsl::kMemAll, tsl::kMemFunc, true},
      {tsl::kMemError, tsl::kMemFatal, true},
      {-3, tsl::kMemFatal, true},  // a level below the range is clamped to it
      {-3, tsl::kMemError, false},
  };
  for (const Case& c : cases) {
    MemoryLog log(home_.path());
    log.SetCurrentLogLevel(c.current);
    log.Write(1066, c.written, "text");
    EXPECT_EQ(DumpedLines(log).size(), c.kept ? 1u : 0u)
        << "current " << c.current << ", written " << c.written;
  }
}

TEST_F(MemoryLogTest, ErrorLoggedSinceNamesOnlyTheNewestUnseenError) {
  MemoryLog log(home_.path());
  log.SetCurrentLogLevel(tsl::kMemFatal);  // errors are remembered even when not kept
  uint64_t mark = 0;
  EXPECT_EQ(log.ErrorLoggedSince(&mark), "");
  log.Write(1066, tsl::kMemError, "first");
  log.Write(1066, tsl::kMemWarning, "a warning");
  log.Write(1066, tsl::kMemError, "open http://user:secret@127.0.0.1/ failed");
  EXPECT_EQ(log.ErrorLoggedSince(&mark), "open http://***@127.0.0.1/ failed");
  EXPECT_EQ(log.ErrorLoggedSince(&mark), "");
  log.Write(1066, tsl::kMemInfo, "info");
  EXPECT_EQ(log.ErrorLoggedSince(&mark), "");
  EXPECT_TRUE(DumpedLines(log).empty());
}

TEST_F(MemoryLogTest, RingKeepsTheNewestLinesOnePerLine) {
  MemoryLog log(home_.path(), /*capacity=*/3);
  for (const char* text : {"one", "two", "three", "four\nwith a break", "five"}) {
    log.Write(1066, tsl::kMemError, text);
  }
  const std::vector<std::string> lines = DumpedLines(log);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], EndsWith(" E 1066 three"));
  EXPECT_THAT(lines[1], EndsWith(" E 1066 four\\nwith a break"));
  EXPECT_THAT(lines[2], EndsWith(" E 1066 five"));
  EXPECT_FALSE(log.DumpToFile(home_.File("no/such/folder/dump.log")));
}

TEST_F(MemoryLogTest, KeepsNoCredentialOfAUrlInALine) {
  MemoryLog log(home_.path());
  log.Write(1066, tsl::kMemError, " result of http for https://alice:s3cret@127.0.0.1:8443/a@b");
  EXPECT_THAT(DumpedLines(log),
              ElementsAre(EndsWith(" result of http for https://***@127.0.0.1:8443/a@b")));
}

TEST_F(MemoryLogTest, LoggerDirIsCreatedUnderTheHomeOrEmptyWhenItCannotBe) {
  MemoryLog log(home_.path());
  EXPECT_EQ(log.LoggerDir(), home_.File("logs"));
  EXPECT_TRUE(std::filesystem::is_directory(home_.File("logs")));

  home_.Write("plain-file", "");
  MemoryLog blocked(home_.File("plain-file"));
  EXPECT_EQ(blocked.LoggerDir(), "");
}

TEST_F(MemoryLogTest, ServesTheModuleMacroAndTheLogFolderLookup) {
  MemoryLog log(home_.path());
  host::InstallMemoryLog(&log);
  const tsl::memlog_stream_t stream(1066);
  MEMORY_LOG(stream, tsl::kLogWarning) << " value " << 7;
  char folder[1024];
  tsl::get_logger_dir(folder, sizeof(folder));
  host::InstallMemoryLog(nullptr);

  EXPECT_EQ(std::string(folder), home_.File("logs"));
  EXPECT_THAT(DumpedLines(log), ElementsAre(AllOf(HasSubstr(" W 1066 #"), EndsWith("]  value 7"))));
}

TEST_F(MemoryLogTest, ConcurrentWritersLoseNoLine) {
  constexpr int kThreads = 4, kLinesEach = 500;
  MemoryLog log(home_.path());
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&log] {
      for (int i = 0; i < kLinesEach; ++i) log.Write(1066, tsl::kMemInfo, "line");
    });
  }
  log.SetCurrentLogLevel(tsl::kMemAll);
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(DumpedLines(log).size(), static_cast<size_t>(kThreads * kLinesEach));
}

}  // namespace
}  // namespace host::linux_host

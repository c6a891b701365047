#include "atomic_file_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "ruv/file.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

constexpr char kOld[] = "old content\n";

// Runs in a child process: dies half way through a write.
void WriteAndDie(const std::string& path) {
  AtomicFileWriter writer;
  const std::string big(1 << 20, 'x');
  if (writer.Open(path, 0644)) writer.Write(big.data(), big.size());
  raise(SIGKILL);
}

// Runs in a child process: a file-size limit makes write() fail with EFBIG half way, as a full
// disk would. Exits 0 when the writer reports exactly that.
void WriteBeyondTheSizeLimit(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  AtomicFileWriter writer;
  const std::string big(8192, 'x');
  const bool opened = writer.Open(path, 0644);
  const bool wrote = writer.Write(big.data(), big.size());
  const bool committed = writer.Commit();
  std::exit(opened && !wrote && !committed && writer.error() == EFBIG ? 0 : 1);
}

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  AtomicFileWriterTest() { home_.Write("out.json", kOld); }

  // The final name still holds the old content and no temporary file is left.
  void ExpectUntouched() {
    EXPECT_EQ(home_.Read(path_), kOld);
    EXPECT_EQ(home_.Names(), std::set<std::string>{"out.json"});
  }

  TempHome home_;
  const std::string path_ = home_.File("out.json");
};

TEST_F(AtomicFileWriterTest, CommitReplacesTheWholeFileAndLeavesNothingElse) {
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(path_, 0640));
  ASSERT_TRUE(writer.Write("new ", 4));
  EXPECT_EQ(home_.Read(path_), kOld);  // nothing shows before the commit
  ASSERT_TRUE(writer.Write("content", 7));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(home_.Read(path_), "new content");
  EXPECT_EQ(home_.Names(), std::set<std::string>{"out.json"});
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  EXPECT_FALSE(writer.Write("x", 1));  // closed
}

TEST_F(AtomicFileWriterTest, AnUnfinishedWriteNeverReachesTheFinalName) {
  {
    AtomicFileWriter destroyed;
    ASSERT_TRUE(destroyed.Open(path_, 0644));
    ASSERT_TRUE(destroyed.Write("partial", 7));
  }
  ExpectUntouched();

  AtomicFileWriter discarded;
  ASSERT_TRUE(discarded.Open(path_, 0644));
  ASSERT_TRUE(discarded.Write("partial", 7));
  discarded.Discard();
  EXPECT_FALSE(discarded.Commit());
  ExpectUntouched();
}

TEST_F(AtomicFileWriterTest, AProcessKilledWhileWritingLeavesTheOldFile) {
  EXPECT_EXIT(WriteAndDie(path_), ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(home_.Read(path_), kOld);
}

TEST_F(AtomicFileWriterTest, AFailedWriteFailsTheCommitAndLeavesTheOldFile) {
  EXPECT_EXIT(WriteBeyondTheSizeLimit(path_), ::testing::ExitedWithCode(0), "");
  ExpectUntouched();
}

TEST_F(AtomicFileWriterTest, ACommitThatCannotRenameRemovesItsTemporaryFile) {
  std::filesystem::create_directory(home_.File("taken"));
  int error = 0;
  EXPECT_FALSE(WriteFileAtomically(home_.File("taken"), "text", 0644, &error));
  EXPECT_EQ(error, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(home_.File("taken")));
  EXPECT_EQ(home_.Names(), (std::set<std::string>{"out.json", "taken"}));

  EXPECT_FALSE(WriteFileAtomically(home_.File("missing/out.json"), "text", 0644, &error));
  EXPECT_EQ(error, ENOENT);
}

TEST_F(AtomicFileWriterTest, TheModulesFileShowsOnlyWhenClosed) {
  const Ruv::CStringW path = ruv_str_convert::Utf8ToWide(path_);
  {
    Ruv::CFile file;
    ASSERT_TRUE(file.CreateAlways(path, Ruv::CFile::kWrite, Ruv::CFile::kShareRead));
    ASSERT_TRUE(file.Write("partial", 7));
    ASSERT_TRUE(file.Flush());
  }
  ExpectUntouched();

  Ruv::CFile file;
  ASSERT_TRUE(file.CreateAlways(path, Ruv::CFile::kWrite, Ruv::CFile::kShareRead));
  ASSERT_TRUE(file.Write("whole", 5));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(home_.Read(path_), "whole");
  EXPECT_FALSE(file.Close());
}

}  // namespace
}  // namespace host::linux_host

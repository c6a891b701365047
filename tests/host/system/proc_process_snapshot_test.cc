#include "system/proc_process_snapshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace host::linux_host {
namespace {

TEST(ProcProcessSnapshotTest, ListsThisProcessByItsExecutableName) {
  ProcProcessSnapshot source;
  std::unique_ptr<Ruv::IProcessSnapshot> snapshot = source.Take();
  ASSERT_NE(snapshot, nullptr);
  const std::string own_name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  bool found_self = false;
  size_t count = 0;
  Ruv::ProcessEntry entry;
  for (bool more = snapshot->First(&entry); more; more = snapshot->Next(&entry)) {
    ++count;
    EXPECT_NE(entry.process_id, 0u);
    if (entry.process_id == static_cast<uint32_t>(getpid())) {
      found_self = true;
      EXPECT_EQ(ruv_str_convert::WideToUtf8(entry.exe_file), own_name);
    }
  }
  EXPECT_TRUE(found_self);
  EXPECT_GT(count, 1u);
  // A second walk starts over.
  EXPECT_TRUE(snapshot->First(&entry));
}

TEST(ProcProcessSnapshotTest, NoSnapshotWithoutProc) {
  ProcProcessSnapshot source("/nonexistent-proc-root");
  EXPECT_EQ(source.Take(), nullptr);
}

}  // namespace
}  // namespace host::linux_host

// The promises of the process-snapshot contract, run against the unit tests' fixed snapshots
// and the /proc reader (on a /proc of the test's own making) alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixed_process_snapshot.h"
#include "system/proc_process_snapshot.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

struct Process {
  uint32_t id;
  std::string name;
};

// A folder per process with the kernel's name of it, as /proc has them.
struct ProcSide {
  ProcSide() { std::filesystem::create_directory(home.File("proc")); }
  void SetProcesses(const std::vector<Process>& processes) {
    for (const Process& p : processes) {
      const std::string folder = "proc/" + std::to_string(p.id);
      std::filesystem::create_directory(home.File(folder));
      home.Write(folder + "/comm", p.name + "\n");
    }
  }
  void MakeUnavailable() { std::filesystem::remove_all(home.File("proc")); }
  Ruv::IProcessSnapshotSource& snapshots() { return source; }

  TempHome home;
  ProcProcessSnapshot source{home.File("proc")};
};

struct FixedSide {
  void SetProcesses(const std::vector<Process>& processes) {
    std::vector<Ruv::ProcessEntry> entries;
    for (const Process& p : processes) {
      entries.push_back({p.id, ruv_str_convert::Utf8ToWide(p.name)});
    }
    fixed.set_processes(entries);
  }
  void MakeUnavailable() { fixed.set_available(false); }
  Ruv::IProcessSnapshotSource& snapshots() { return fixed; }

  host::testing::FixedProcessSnapshot fixed;
};

template <typename Side>
class ProcessSnapshotContractTest : public ::testing::Test {
 protected:
  // "id name" per process, first to last.
  static std::vector<std::string> Walk(Ruv::IProcessSnapshot& snapshot) {
    std::vector<std::string> walked;
    Ruv::ProcessEntry entry;
    for (bool more = snapshot.First(&entry); more; more = snapshot.Next(&entry)) {
      walked.push_back(std::to_string(entry.process_id) + " " +
                       ruv_str_convert::WideToUtf8(entry.exe_file));
    }
    return walked;
  }

  Side side_;
};

using SnapshotSides = ::testing::Types<ProcSide, FixedSide>;
TYPED_TEST_SUITE(ProcessSnapshotContractTest, SnapshotSides);

TYPED_TEST(ProcessSnapshotContractTest, AWalkSeesEveryProcessAndMayStartOver) {
  std::unique_ptr<Ruv::IProcessSnapshot> empty = this->side_.snapshots().Take();
  ASSERT_NE(empty, nullptr);
  Ruv::ProcessEntry entry;
  EXPECT_FALSE(empty->First(&entry));
  EXPECT_FALSE(empty->Next(&entry));

  this->side_.SetProcesses({{17, "zsh"}, {4242, "b\xc3\xa9ta"}});
  std::unique_ptr<Ruv::IProcessSnapshot> snapshot = this->side_.snapshots().Take();
  ASSERT_NE(snapshot, nullptr);
  std::vector<std::string> walked = this->Walk(*snapshot);
  std::sort(walked.begin(), walked.end());  // /proc lists in no promised order
  EXPECT_EQ(walked, (std::vector<std::string>{"17 zsh", "4242 b\xc3\xa9ta"}));
  EXPECT_FALSE(snapshot->Next(&entry));
  EXPECT_EQ(this->Walk(*snapshot).size(), 2u);  // First starts over
}

TYPED_TEST(ProcessSnapshotContractTest, NoSnapshotWhenNoneCanBeTaken) {
  this->side_.MakeUnavailable();
  EXPECT_EQ(this->side_.snapshots().Take(), nullptr);
}

}  // namespace
}  // namespace host::linux_host

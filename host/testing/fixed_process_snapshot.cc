/*
 * Installs itself as the process-snapshot source for its lifetime. Each Take gets a fresh snapshot
 * that copies the configured list, so later set_processes calls leave snapshots already taken
 * unchanged.
 */
#include "fixed_process_snapshot.h"

#include <cstddef>
#include <utility>

namespace host::testing {
namespace {

class ListSnapshot : public Ruv::IProcessSnapshot {
 public:
  explicit ListSnapshot(std::vector<Ruv::ProcessEntry> processes)
      : processes_(std::move(processes)) {}

  bool First(Ruv::ProcessEntry* entry) override {
    // First rewinds, so a snapshot can be walked again from the start.
    next_ = 0;
    return Next(entry);
  }
  bool Next(Ruv::ProcessEntry* entry) override {
    if (next_ >= processes_.size()) return false;
    *entry = processes_[next_++];
    return true;
  }

 private:
  const std::vector<Ruv::ProcessEntry> processes_;
  size_t next_ = 0;
};

}  // namespace

FixedProcessSnapshot::FixedProcessSnapshot() { host::InstallProcessSnapshotSource(this); }

FixedProcessSnapshot::~FixedProcessSnapshot() { host::InstallProcessSnapshotSource(nullptr); }

std::unique_ptr<Ruv::IProcessSnapshot> FixedProcessSnapshot::Take() {
  if (!available_) return nullptr;
  return std::make_unique<ListSnapshot>(processes_);
}

}  // namespace host::testing

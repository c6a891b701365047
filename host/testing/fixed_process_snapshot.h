// FixedProcessSnapshot: the host's process snapshots for unit tests, each listing the same
// configured processes in the configured order.
//
// Installs itself as the host's snapshot source for as long as it lives.
//
// IMPORTANT: Thread-safety: configure on the test's thread before the module takes snapshots.
#ifndef HOST_TESTING_FIXED_PROCESS_SNAPSHOT_H_
#define HOST_TESTING_FIXED_PROCESS_SNAPSHOT_H_

#include <memory>
#include <vector>

#include "ruv/process_snapshot.h"

namespace host::testing {

class FixedProcessSnapshot : public Ruv::IProcessSnapshotSource {
 public:
  FixedProcessSnapshot();
  ~FixedProcessSnapshot() override;
  FixedProcessSnapshot(const FixedProcessSnapshot&) = delete;
  FixedProcessSnapshot& operator=(const FixedProcessSnapshot&) = delete;

  // Ruv::IProcessSnapshotSource: null after set_available(false).
  std::unique_ptr<Ruv::IProcessSnapshot> Take() override;

  void set_processes(std::vector<Ruv::ProcessEntry> processes) {
    processes_ = std::move(processes);
  }
  void set_available(bool available) { available_ = available; }

 private:
  std::vector<Ruv::ProcessEntry> processes_;
  bool available_ = true;
};

}  // namespace host::testing

#endif  // HOST_TESTING_FIXED_PROCESS_SNAPSHOT_H_

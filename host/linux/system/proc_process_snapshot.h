// ProcProcessSnapshot: the host's process snapshots, read from /proc. Each process is named by
// the file name of its executable; when that cannot be read (another user's process, a kernel
// thread) by the first word of its command line, else by its kernel name.
//
// Thread-safety: any thread; a snapshot belongs to the thread that took it.
#ifndef HOST_LINUX_PROC_PROCESS_SNAPSHOT_H_
#define HOST_LINUX_PROC_PROCESS_SNAPSHOT_H_

#include <memory>
#include <string>

#include "ruv/process_snapshot.h"

namespace host::linux_host {

class ProcProcessSnapshot : public Ruv::IProcessSnapshotSource {
 public:
  // `proc_root` is where the proc file system is mounted.
  explicit ProcProcessSnapshot(std::string proc_root = "/proc");

  // Null when `proc_root` cannot be listed.
  std::unique_ptr<Ruv::IProcessSnapshot> Take() override;

 private:
  const std::string proc_root_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_PROC_PROCESS_SNAPSHOT_H_

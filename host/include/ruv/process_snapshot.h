// The host's process snapshot: the processes running when it was taken, walked first to last.
//
// Thread-safety: a snapshot belongs to one thread; taking one is safe from any thread.
#ifndef HOST_INCLUDE_RUV_PROCESS_SNAPSHOT_H_
#define HOST_INCLUDE_RUV_PROCESS_SNAPSHOT_H_

#include <cstdint>
#include <memory>

#include "ruv/cstring.h"

namespace Ruv {

struct ProcessEntry {
  uint32_t process_id = 0;
  CStringW exe_file;  // the short name of the process's executable; may be empty
};

class IProcessSnapshot {
 public:
  virtual ~IProcessSnapshot() = default;
  // Restarts the walk; false when the snapshot holds no process.
  virtual bool First(ProcessEntry* entry) = 0;
  // False after the last process.
  virtual bool Next(ProcessEntry* entry) = 0;
};

// A new snapshot, or null when none can be taken.
std::unique_ptr<IProcessSnapshot> CreateProcessSnapshot();

// What a program installs to take snapshots.
class IProcessSnapshotSource {
 public:
  virtual ~IProcessSnapshotSource() = default;
  virtual std::unique_ptr<IProcessSnapshot> Take() = 0;
};

}  // namespace Ruv

namespace host {
// Not owned; null uninstalls.
void InstallProcessSnapshotSource(Ruv::IProcessSnapshotSource* source);
}  // namespace host

#endif  // HOST_INCLUDE_RUV_PROCESS_SNAPSHOT_H_

/*
 * Each call asks the installed source for one snapshot through Take; with no source installed it
 * returns null.
 */
#include "ruv/process_snapshot.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<Ruv::IProcessSnapshotSource> g_source;
}  // namespace

namespace Ruv {
std::unique_ptr<IProcessSnapshot> CreateProcessSnapshot() {
  IProcessSnapshotSource* source = g_source.Get();
  return source != nullptr ? source->Take() : nullptr;
}
}  // namespace Ruv

namespace host {
void InstallProcessSnapshotSource(Ruv::IProcessSnapshotSource* source) { g_source.Install(source); }
}  // namespace host

#include "ruv/client_version.h"

#include <mutex>

namespace {

std::mutex& VersionMutex() {
  static std::mutex mu;
  return mu;
}

Ruv::CStringW& Version() {
  static Ruv::CStringW version;
  return version;
}

}  // namespace

namespace Ruv {
CStringW GetCurrentVersion() {
  std::lock_guard<std::mutex> lock(VersionMutex());
  return Version();
}
}  // namespace Ruv

namespace host {
void SetCurrentVersion(const Ruv::CStringW& version) {
  std::lock_guard<std::mutex> lock(VersionMutex());
  Version() = version;
}
}  // namespace host

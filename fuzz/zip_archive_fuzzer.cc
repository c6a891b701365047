// Fuzzes the zip reader that unpacks the page archive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serve/zip_archive.h"

namespace {

bool HasParentSegment(const std::string& name) {
  return name == ".." || name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos ||
         (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  std::vector<korvo_diag::ZipEntry> entries;
  std::string error;
  if (!korvo_diag::ReadStoredZip(archive, &entries, &error)) return 0;
  for (const korvo_diag::ZipEntry& entry : entries) {
    // Every entry must lie inside the input and carry a name the server may look up.
    if (entry.data.data() < archive.data() ||
        entry.data.data() + entry.data.size() > archive.data() + archive.size() ||
        entry.name.empty() || entry.name[0] == '/' || HasParentSegment(entry.name)) {
      __builtin_trap();
    }
  }
  return 0;
}

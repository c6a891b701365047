// StoredZipBuilder: writes small zip archives of stored entries for tests of the page archive,
// with knobs for the faults a reader must refuse.
//
// Thread-safety: plain value type.
#ifndef TESTS_HOST_STORED_ZIP_BUILDER_H_
#define TESTS_HOST_STORED_ZIP_BUILDER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "serve/zip_archive.h"

namespace korvo_diag::testing {

struct ZipFileSpec {
  std::string name;
  std::string data;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint16_t flags = 0;   // bit 0: encrypted
  bool bad_crc = false;
};

inline void PutLe(std::string* out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

inline std::string BuildStoredZip(const std::vector<ZipFileSpec>& files) {
  std::string out;
  std::string directory;
  for (const ZipFileSpec& file : files) {
    const uint32_t crc = Crc32(file.data) ^ (file.bad_crc ? 1u : 0u);
    const size_t local = out.size();
    PutLe(&out, 0x04034b50, 4);
    PutLe(&out, 10, 2);
    PutLe(&out, file.flags, 2);
    PutLe(&out, file.method, 2);
    PutLe(&out, 0, 4);  // time and date
    PutLe(&out, crc, 4);
    PutLe(&out, file.data.size(), 4);
    PutLe(&out, file.data.size(), 4);
    PutLe(&out, file.name.size(), 2);
    PutLe(&out, 0, 2);
    out += file.name + file.data;

    PutLe(&directory, 0x02014b50, 4);
    PutLe(&directory, 0x031e, 2);
    PutLe(&directory, 10, 2);
    PutLe(&directory, file.flags, 2);
    PutLe(&directory, file.method, 2);
    PutLe(&directory, 0, 4);
    PutLe(&directory, crc, 4);
    PutLe(&directory, file.data.size(), 4);
    PutLe(&directory, file.data.size(), 4);
    PutLe(&directory, file.name.size(), 2);
    PutLe(&directory, 0, 2);  // extra
    PutLe(&directory, 0, 2);  // comment
    PutLe(&directory, 0, 2);  // disk
    PutLe(&directory, 0, 2);  // internal attributes
    PutLe(&directory, 0, 4);  // external attributes
    PutLe(&directory, local, 4);
    directory += file.name;
  }
  const size_t directory_offset = out.size();
  out += directory;
  PutLe(&out, 0x06054b50, 4);
  PutLe(&out, 0, 2);
  PutLe(&out, 0, 2);
  PutLe(&out, files.size(), 2);
  PutLe(&out, files.size(), 2);
  PutLe(&out, directory.size(), 4);
  PutLe(&out, directory_offset, 4);
  PutLe(&out, 0, 2);
  return out;
}

}  // namespace korvo_diag::testing

#endif  // TESTS_HOST_STORED_ZIP_BUILDER_H_

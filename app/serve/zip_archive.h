// ReadStoredZip: the entries of a zip archive held in memory whose files are stored without
// compression, as the page archive is packed. Every offset and size read from the archive is
// checked against it before it is used, and each entry's CRC-32 is verified. Folders are
// skipped; encrypted, compressed, multi-disk and zip64 archives, and duplicate or unsafe names
// (empty, absolute, with "..", "\" or NUL), are refused.
//
// Thread-safety: a pure function.
#ifndef APP_ZIP_ARCHIVE_H_
#define APP_ZIP_ARCHIVE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo_diag {

struct ZipEntry {
  std::string name;       // path inside the archive, "/"-separated
  std::string_view data;  // a view into the archive
};

// True with every file entry in central-directory order; false with the reason in *error.
bool ReadStoredZip(std::string_view archive, std::vector<ZipEntry>* entries, std::string* error);

// The CRC-32 (ISO-HDLC, as zip uses it) of `bytes`.
uint32_t Crc32(std::string_view bytes);

}  // namespace korvo_diag

#endif  // APP_ZIP_ARCHIVE_H_

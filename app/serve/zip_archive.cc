#include "serve/zip_archive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "serve/little_endian.h"

namespace korvo_diag {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxCommentSize = 0xffff;
constexpr uint16_t kEncryptedFlag = 1;
constexpr uint16_t kStored = 0;

bool Fail(std::string* error, const char* why) {
  if (error != nullptr) *error = why;
  return false;
}

// `length` bytes at `offset` lie inside `bytes`.
bool Fits(std::string_view bytes, uint64_t offset, uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The offset of the end-of-central-directory record, searched from the end past a comment.
std::optional<size_t> FindEnd(std::string_view archive) {
  if (archive.size() < kEndSize) return std::nullopt;
  const size_t lowest =
      archive.size() - kEndSize > kMaxCommentSize ? archive.size() - kEndSize - kMaxCommentSize : 0;
  for (size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
    if (LoadLe32(archive, at) == kEndSignature &&
        at + kEndSize + LoadLe16(archive, at + 20) == archive.size()) {
      return at;
    }
  }
  return std::nullopt;
}

// One central-directory entry at `at` (its header fits); its data found through the local one.
bool ReadEntry(std::string_view archive, std::string_view directory, size_t* at, ZipEntry* entry,
               std::string* error) {
  const size_t here = *at;
  if (LoadLe32(directory, here) != kCentralSignature) return Fail(error, "bad directory entry");
  const uint16_t flags = LoadLe16(directory, here + 8);
  const uint16_t method = LoadLe16(directory, here + 10);
  const uint32_t crc = LoadLe32(directory, here + 16);
  const uint32_t packed = LoadLe32(directory, here + 20);
  const uint32_t size = LoadLe32(directory, here + 24);
  const uint16_t name_length = LoadLe16(directory, here + 28);
  const size_t variable =
      size_t{name_length} + LoadLe16(directory, here + 30) + LoadLe16(directory, here + 32);
  const uint32_t local = LoadLe32(directory, here + 42);
  if (!Fits(directory, here + kCentralSize, variable)) return Fail(error, "truncated directory");
  *at = here + kCentralSize + variable;
  entry->name.assign(directory.substr(here + kCentralSize, name_length));
  if ((flags & kEncryptedFlag) != 0) return Fail(error, "encrypted entry");
  if (method != kStored || packed != size) return Fail(error, "compressed entry");
  if (!Fits(archive, local, kLocalSize) || LoadLe32(archive, local) != kLocalSignature) {
    return Fail(error, "bad local header");
  }
  const uint64_t data_at =
      uint64_t{local} + kLocalSize + LoadLe16(archive, local + 26) + LoadLe16(archive, local + 28);
  if (!Fits(archive, data_at, size)) return Fail(error, "entry data outside the archive");
  entry->data = archive.substr(data_at, size);
  if (Crc32(entry->data) != crc) return Fail(error, "CRC mismatch");
  return true;
}

}  // namespace

uint32_t Crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? 0xedb88320u : 0);
      table[i] = value;
    }
    return table;
  }();
  uint32_t crc = 0xffffffffu;
  for (const char c : bytes) crc = kTable[(crc ^ static_cast<uint8_t>(c)) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

bool ReadStoredZip(std::string_view archive, std::vector<ZipEntry>* entries, std::string* error) {
  entries->clear();
  const std::optional<size_t> end = FindEnd(archive);
  if (!end) return Fail(error, "not a zip archive");
  const uint16_t disk = LoadLe16(archive, *end + 4);
  const uint16_t directory_disk = LoadLe16(archive, *end + 6);
  const uint16_t count = LoadLe16(archive, *end + 10);
  const uint32_t directory_size = LoadLe32(archive, *end + 12);
  const uint32_t directory_offset = LoadLe32(archive, *end + 16);
  if (disk != 0 || directory_disk != 0 || LoadLe16(archive, *end + 8) != count) {
    return Fail(error, "multi-disk archive");
  }
  if (directory_offset == 0xffffffffu || count == 0xffff) return Fail(error, "zip64 archive");
  if (!Fits(archive, directory_offset, directory_size) ||
      directory_offset + uint64_t{directory_size} > *end) {
    return Fail(error, "directory outside the archive");
  }
  const std::string_view directory = archive.substr(directory_offset, directory_size);
  std::set<std::string, std::less<>> names;
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (!Fits(directory, at, kCentralSize)) return Fail(error, "truncated directory");
    ZipEntry entry;
    if (!ReadEntry(archive, directory, &at, &entry, error)) return false;
    if (!entry.name.empty() && entry.name.back() == '/' && entry.data.empty()) continue;
    if (!SafeName(entry.name)) return Fail(error, "unsafe entry name");
    if (!names.insert(entry.name).second) return Fail(error, "duplicate entry name");
    entries->push_back(std::move(entry));
  }
  return true;
}

}  // namespace korvo_diag

/*
 * Finds the GNU build id of an ELF file. The file is mapped read-only, FindElfSection locates
 * ".note.gnu.build-id", and ParseGnuBuildIdNote walks the note records until it finds one of type
 * 3 owned by "GNU"; that record's description bytes become lower-case hex. Reasons for failure
 * travel as text through the optional error pointer. Fail sets that text and returns nullopt, so a
 * caller can return its result directly.
 */
#include "cli/version_build_id.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "serve/elf_section.h"
#include "serve/little_endian.h"

namespace korvo_diag {
namespace {

constexpr size_t kNoteHeaderSize = 12;   // name size, description size, type
constexpr uint32_t kGnuBuildIdType = 3;  // NT_GNU_BUILD_ID
constexpr std::string_view kGnuOwner("GNU\0", 4);

std::nullopt_t Fail(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return std::nullopt;
}

// Note fields are padded to 4 bytes: 5 becomes 8, 4 stays 4, and 0 stays 0.
size_t AlignedTo4(uint64_t size) { return static_cast<size_t>((size + 3) & ~uint64_t{3}); }

// Each byte gives two digits, high nibble first, so byte 0xa3 becomes "a3".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<uint8_t>(byte);
    hex += kDigits[value >> 4];
    hex += kDigits[value & 0xf];
  }
  return hex;
}

// A read-only mapping of a whole file; only the pages read are loaded, so a large library
// with debug information costs little.
class MappedFile {
 public:
  bool Open(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failed(error, "cannot open " + path);
    struct stat info {};
    // An empty file is treated as unreadable, along with a failed fstat.
    if (fstat(fd, &info) != 0 || info.st_size == 0) {
      close(fd);
      return Failed(error, "cannot read " + path);
    }
    void* data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);  // the mapping keeps the file
    if (data == MAP_FAILED) return Failed(error, "cannot map " + path);
    data_ = data;
    size_ = static_cast<size_t>(info.st_size);
    return true;
  }
  // Unmaps only after a successful Open; otherwise data_ is still null.
  ~MappedFile() {
    if (data_ != nullptr) munmap(data_, size_);
  }
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  static bool Failed(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
    return false;
  }
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

std::optional<std::string> ParseGnuBuildIdNote(std::string_view notes, std::string* error) {
  // Each record is a 12-byte header followed by a name and a description, each padded to 4 bytes.
  // A tail shorter than a header ends the walk with "no build id note".
  while (notes.size() >= kNoteHeaderSize) {
    const uint32_t name_size = LoadLe32(notes, 0);
    const uint32_t description_size = LoadLe32(notes, 4);
    const uint32_t type = LoadLe32(notes, 8);
    const size_t name_span = AlignedTo4(name_size);
    const size_t description_span = AlignedTo4(description_size);
    const std::string_view rest = notes.substr(kNoteHeaderSize);
    // The second test runs only once the first has shown that name_span fits, so rest.size() -
    // name_span cannot wrap. For example, with rest at 16, name_span 4 and description_span 20, 20
    // > 12 fails.
    if (name_span > rest.size() || description_span > rest.size() - name_span) {
      return Fail(error, "a note runs past the end of its section");
    }
    // Uses the unpadded sizes, so the padding bytes are kept out of both the owner compared and
    // the id.
    const std::string_view name = rest.substr(0, name_size);
    const std::string_view description = rest.substr(name_span, description_size);
    if (type == kGnuBuildIdType && name == kGnuOwner) {
      if (description.empty()) return Fail(error, "the build id note is empty");
      return Hex(description);
    }
    // Skips this record and its padding to reach the next one.
    notes = rest.substr(name_span + description_span);
  }
  return Fail(error, "no build id note");
}

std::optional<std::string> ReadElfBuildId(const std::string& path, std::string* error) {
  MappedFile file;
  if (!file.Open(path, error)) return std::nullopt;
  std::string why;
  const std::optional<std::string_view> notes =
      FindElfSection(file.bytes(), ".note.gnu.build-id", &why);
  // FindElfSection's own reason is kept after "no build id: ".
  if (!notes) return Fail(error, "no build id: " + why);
  return ParseGnuBuildIdNote(*notes, error);
}

}  // namespace korvo_diag

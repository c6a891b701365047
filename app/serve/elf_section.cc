#include "serve/elf_section.h"

#include <cstdint>

#include "serve/little_endian.h"

namespace korvo_diag {
namespace {

constexpr size_t kHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint32_t kNoBits = 8;              // SHT_NOBITS: the section has no bytes in the file
constexpr uint16_t kExtendedIndex = 0xffff;  // SHN_XINDEX: the real index is in section 0

struct Section {
  uint32_t name = 0;
  uint32_t type = 0;
  uint32_t link = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

std::nullopt_t Fail(std::string* error, const char* why) {
  if (error != nullptr) *error = why;
  return std::nullopt;
}

Section ReadSection(std::string_view table, uint64_t index) {
  const std::string_view at = table.substr(index * kSectionHeaderSize, kSectionHeaderSize);
  return {LoadLe32(at, 0), LoadLe32(at, 4), LoadLe32(at, 40), LoadLe64(at, 24), LoadLe64(at, 32)};
}

// The section's bytes when they lie inside the image.
std::optional<std::string_view> Contents(std::string_view image, const Section& section) {
  if (section.type == kNoBits || section.offset > image.size() ||
      section.size > image.size() - section.offset) {
    return std::nullopt;
  }
  return image.substr(section.offset, section.size);
}

}  // namespace

std::optional<std::string_view> FindElfSection(std::string_view image, std::string_view name,
                                               std::string* error) {
  if (image.size() < kHeaderSize || image.substr(0, 4) !=
                                        "\x7f"
                                        "ELF") {
    return Fail(error, "not an ELF file");
  }
  if (image[4] != 2 || image[5] != 1) return Fail(error, "not a 64-bit little-endian ELF file");
  const uint64_t table_offset = LoadLe64(image, 40);
  const uint16_t entry_size = LoadLe16(image, 58);
  uint64_t count = LoadLe16(image, 60);
  uint64_t names_index = LoadLe16(image, 62);
  if (table_offset == 0) return Fail(error, "the file has no section table");
  if (entry_size != kSectionHeaderSize) return Fail(error, "unexpected section header size");
  if (table_offset > image.size() || image.size() - table_offset < kSectionHeaderSize) {
    return Fail(error, "the section table lies outside the file");
  }
  const Section first = ReadSection(image.substr(table_offset), 0);
  if (count == 0) count = first.size;
  if (names_index == kExtendedIndex) names_index = first.link;
  if (count > (image.size() - table_offset) / kSectionHeaderSize) {
    return Fail(error, "the section table lies outside the file");
  }
  const std::string_view table = image.substr(table_offset, count * kSectionHeaderSize);
  if (names_index >= count) return Fail(error, "the section name table is missing");
  const std::optional<std::string_view> names = Contents(image, ReadSection(table, names_index));
  if (!names) return Fail(error, "the section name table lies outside the file");

  for (uint64_t i = 0; i < count; ++i) {
    const Section section = ReadSection(table, i);
    if (section.name >= names->size()) continue;
    const std::string_view rest = names->substr(section.name);
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos || rest.substr(0, end) != name) continue;
    const std::optional<std::string_view> bytes = Contents(image, section);
    if (!bytes) return Fail(error, "the section lies outside the file");
    return bytes;
  }
  return Fail(error, "no such section");
}

}  // namespace korvo_diag

#include "serve/page_files.h"

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "serve/elf_section.h"
#include "serve/zip_archive.h"

namespace korvo_diag {
namespace {

constexpr char kSectionName[] = ".korvo.page";
// Far above any module we build; a bound so a wrong path cannot make us read a huge file.
constexpr std::streamoff kMaxLibrarySize = 512 << 20;

std::optional<std::string> ReadFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path;
    return std::nullopt;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxLibrarySize) {
    *error = "unexpected size of " + path;
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<PageFiles> PageFiles::FromLibrary(const std::string& path, std::string* error) {
  const std::optional<std::string> image = ReadFile(path, error);
  if (!image) return std::nullopt;
  std::string why;
  const std::optional<std::string_view> zip = FindElfSection(*image, kSectionName, &why);
  if (!zip) {
    *error = path + ": the page archive section: " + why;
    return std::nullopt;
  }
  return FromArchive(*zip, error);
}

std::optional<PageFiles> PageFiles::FromArchive(std::string_view zip, std::string* error) {
  std::vector<ZipEntry> entries;
  std::string why;
  if (!ReadStoredZip(zip, &entries, &why)) {
    *error = "the page archive: " + why;
    return std::nullopt;
  }
  PageFiles files;
  for (const ZipEntry& entry : entries) {
    files.files_[entry.name] = File{std::string(entry.data), MediaTypeOf(entry.name)};
  }
  return files;
}

void PageFiles::Add(const std::string& name, std::string content) {
  files_[name] = File{std::move(content), MediaTypeOf(name)};
}

const PageFiles::File* PageFiles::Find(std::string_view name) const {
  const auto it = files_.find(name);
  return it == files_.end() ? nullptr : &it->second;
}

std::string MediaTypeOf(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
  };
  for (const auto& [suffix, type] : kTypes) {
    if (name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      return std::string(type);
    }
  }
  return "application/octet-stream";
}

}  // namespace korvo_diag

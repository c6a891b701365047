// The page archive: carried in the module library, read back by the host's bounds-checked
// ELF and zip readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "serve/elf_section.h"
#include "serve/page_files.h"
#include "serve/zip_archive.h"
#include "stored_zip_builder.h"

namespace korvo_diag {
namespace {

using testing::BuildStoredZip;
using testing::ZipFileSpec;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// index.html as packed, less the modulepreload links packing writes into it.
std::string WithoutPreloads(const std::string& page) {
  static const std::string kLink = "<link rel=\"modulepreload\" href=\"";
  std::string rest;
  for (size_t at = 0; at < page.size();) {
    const size_t end = std::min(page.find('\n', at), page.size() - 1) + 1;
    if (page.compare(at, kLink.size(), kLink) != 0) rest.append(page, at, end - at);
    at = end;
  }
  return rest;
}

TEST(PageArchiveTest, TheLibraryCarriesEveryPageFileWithItsType) {
  std::string error;
  const std::optional<PageFiles> files = PageFiles::FromLibrary(KORVO_MODULE_PATH, &error);
  ASSERT_TRUE(files) << error;
  const struct {
    const char* name;
    const char* type;
  } kFiles[] = {{"index.html", "text/html; charset=utf-8"},
                {"main.js", "text/javascript; charset=utf-8"},
                {"protocol.js", "text/javascript; charset=utf-8"},
                {"connection.js", "text/javascript; charset=utf-8"},
                {"dom.js", "text/javascript; charset=utf-8"},
                {"text.js", "text/javascript; charset=utf-8"},
                {"session.js", "text/javascript; charset=utf-8"},
                {"plots.js", "text/javascript; charset=utf-8"},
                {"report_text.js", "text/javascript; charset=utf-8"},
                {"evidence.js", "text/javascript; charset=utf-8"},
                {"check_words.js", "text/javascript; charset=utf-8"},
                {"legacy_check.js", "text/javascript; charset=utf-8"},
                {"export_file.js", "text/javascript; charset=utf-8"},
                {"i18n/en.js", "text/javascript; charset=utf-8"},
                {"i18n/de.js", "text/javascript; charset=utf-8"},
                {"views/common.js", "text/javascript; charset=utf-8"},
                {"views/adapters.js", "text/javascript; charset=utf-8"},
                {"views/ping.js", "text/javascript; charset=utf-8"},
                {"views/route.js", "text/javascript; charset=utf-8"},
                {"views/http.js", "text/javascript; charset=utf-8"},
                {"views/web_run.js", "text/javascript; charset=utf-8"},
                {"views/cert.js", "text/javascript; charset=utf-8"},
                {"views/check.js", "text/javascript; charset=utf-8"},
                {"views/client.js", "text/javascript; charset=utf-8"},
                {"views/policies.js", "text/javascript; charset=utf-8"},
                {"views/experiments.js", "text/javascript; charset=utf-8"},
                {"views/telemetry.js", "text/javascript; charset=utf-8"},
                {"views/webview.js", "text/javascript; charset=utf-8"},
                {"views/lifecycle.js", "text/javascript; charset=utf-8"},
                {"views/records.js", "text/javascript; charset=utf-8"},
                {"views/export.js", "text/javascript; charset=utf-8"},
                {"views/viewer.js", "text/javascript; charset=utf-8"},
                {"views/probe_options.js", "text/javascript; charset=utf-8"},
                {"views/media.js", "text/javascript; charset=utf-8"},
                {"reason_text.js", "text/javascript; charset=utf-8"},
                {"style.css", "text/css; charset=utf-8"},
                {"logo.svg", "image/svg+xml"},
                {"icons.svg", "image/svg+xml"},
                {"empty.svg", "image/svg+xml"}};
  EXPECT_EQ(files->size(), std::size(kFiles));
  for (const auto& expected : kFiles) {
    SCOPED_TRACE(expected.name);
    const PageFiles::File* file = files->Find(expected.name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->type, expected.type);
    const std::string source = ReadAll(std::string(KORVO_RESOURCES_DIR "/") + expected.name);
    EXPECT_EQ(
        expected.name == std::string("index.html") ? WithoutPreloads(file->content) : file->content,
        source);
  }
}

// The browser is told of main.js's static imports up front; what main.js loads after the first
// words is left for later.
TEST(PageArchiveTest, IndexPreloadsTheModulesOfTheFirstViewOnly) {
  std::string error;
  const std::optional<PageFiles> files = PageFiles::FromLibrary(KORVO_MODULE_PATH, &error);
  ASSERT_TRUE(files) << error;
  const PageFiles::File* index = files->Find("index.html");
  ASSERT_NE(index, nullptr);
  const auto preloaded = [&](const std::string& name) {
    return index->content.find("<link rel=\"modulepreload\" href=\"" + name + "\">\n") !=
           std::string::npos;
  };
  for (const char* name : {"main.js", "protocol.js", "text.js", "i18n/en.js", "views/check.js"}) {
    EXPECT_TRUE(preloaded(name)) << name;
  }
  for (const char* name : {"views/viewer.js", "views/client.js", "evidence.js"}) {
    EXPECT_FALSE(preloaded(name)) << name;
  }
  EXPECT_NE(index->content.find("\">\n<script type=\"module\" src=\"main.js\"></script>"),
            std::string::npos);
}

TEST(PageArchiveTest, ElfReaderFindsOnlyTheNamedSectionInsideTheFile) {
  const std::string image = ReadAll(KORVO_MODULE_PATH);
  std::string error;
  const std::optional<std::string_view> page = FindElfSection(image, ".korvo.page", &error);
  ASSERT_TRUE(page) << error;
  EXPECT_EQ(page->substr(0, 4), "PK\x03\x04");
  EXPECT_FALSE(FindElfSection(image, ".korvo.pag", &error));
  EXPECT_EQ(error, "no such section");
}

TEST(PageArchiveTest, ElfReaderRefusesDamagedImages) {
  const std::string image = ReadAll(KORVO_MODULE_PATH);
  ASSERT_GT(image.size(), 64u);
  const auto with = [&](size_t at, std::string bytes) {
    std::string damaged = image;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  const struct {
    const char* what;
    std::string image;
    const char* error;
  } kCases[] = {
      {"empty", "", "not an ELF file"},
      {"header only", image.substr(0, 63), "not an ELF file"},
      {"32-bit", with(4, "\x01"), "not a 64-bit little-endian ELF file"},
      {"big-endian", with(5, "\x02"), "not a 64-bit little-endian ELF file"},
      {"section table beyond the end", with(40, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8)),
       "the section table lies outside the file"},
      {"odd section header size", with(58, std::string("\x28\x00", 2)),
       "unexpected section header size"},
      {"too many sections", with(60, std::string("\xff\x7f", 2)),
       "the section table lies outside the file"},
      {"name table index out of range", with(62, std::string("\xfe\xff", 2)),
       "the section name table is missing"},
      {"truncated", image.substr(0, image.size() / 2), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(FindElfSection(c.image, ".korvo.page", &error));
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST(PageArchiveTest, ZipReaderReadsStoredEntriesInOrderAndSkipsFolders) {
  const std::string zip = BuildStoredZip(
      {{"index.html", "<p>hi</p>"}, {"img/", ""}, {"img/a.svg", "<svg/>"}, {"empty.txt", ""}});
  std::vector<ZipEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadStoredZip(zip, &entries, &error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "index.html");
  EXPECT_EQ(entries[0].data, "<p>hi</p>");
  EXPECT_EQ(entries[1].name, "img/a.svg");
  EXPECT_EQ(entries[1].data, "<svg/>");
  EXPECT_EQ(entries[2].data, "");
}

TEST(PageArchiveTest, ZipReaderRefusesWhatItCannotServeSafely) {
  const struct {
    const char* what;
    std::vector<ZipFileSpec> files;
    const char* error;
  } kCases[] = {
      {"parent folder", {{"../etc/passwd", "x"}}, "unsafe entry name"},
      {"parent folder inside", {{"a/../../b", "x"}}, "unsafe entry name"},
      {"absolute", {{"/etc/passwd", "x"}}, "unsafe entry name"},
      {"backslash", {{"a\\b", "x"}}, "unsafe entry name"},
      {"NUL in name", {{std::string("a\0b", 3), "x"}}, "unsafe entry name"},
      {"duplicate", {{"a", "1"}, {"a", "2"}}, "duplicate entry name"},
      {"deflated", {{"a", "x", 8}}, "compressed entry"},
      {"encrypted", {{"a", "x", 0, 1}}, "encrypted entry"},
      {"CRC mismatch", {{"a", "hello", 0, 0, true}}, "CRC mismatch"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<ZipEntry> entries;
    std::string error;
    EXPECT_FALSE(ReadStoredZip(BuildStoredZip(c.files), &entries, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(PageArchiveTest, ZipReaderRefusesEveryTruncationAndBadOffsets) {
  const std::string zip = BuildStoredZip({{"a.html", "0123456789"}, {"b.js", "abc"}});
  std::vector<ZipEntry> entries;
  std::string error;
  for (size_t length = 0; length < zip.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_FALSE(ReadStoredZip(std::string_view(zip).substr(0, length), &entries, &error));
  }
  const size_t end = zip.size() - 22;
  std::string far_directory = zip;
  far_directory[end + 16] = '\x7f';  // directory offset past the end
  EXPECT_FALSE(ReadStoredZip(far_directory, &entries, &error));
  std::string far_local = zip;
  far_local[zip.find("PK\x01\x02") + 42 + 3] = '\x7f';  // first local header past the end
  EXPECT_FALSE(ReadStoredZip(far_local, &entries, &error));
  EXPECT_EQ(error, "bad local header");
}

TEST(PageArchiveTest, MediaTypesByName) {
  const struct {
    const char* name;
    const char* type;
  } kCases[] = {{"a.html", "text/html; charset=utf-8"},
                {"x/b.js", "text/javascript; charset=utf-8"},
                {"c.css", "text/css; charset=utf-8"},
                {"d.svg", "image/svg+xml"},
                {"e.png", "image/png"},
                {"f.json", "application/json"},
                {"js", "application/octet-stream"},
                {"g.bin", "application/octet-stream"}};
  for (const auto& c : kCases) EXPECT_EQ(MediaTypeOf(c.name), c.type) << c.name;
}

}  // namespace
}  // namespace korvo_diag

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/version_build_id.h"
#include "cli/version_libraries.h"
#include "cli/version_module_query.h"
#include "cli/version_report.h"
#include "module_host/module_library.h"
#include "ruv/client_version.h"

namespace korvo_diag {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

std::string Le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// One ELF note: header, name padded to 4, description padded to 4.
std::string Note(const std::string& name, uint32_t type, const std::string& description) {
  std::string note = Le32(name.size()) + Le32(description.size()) + Le32(type) + name;
  note.resize((note.size() + 3) & ~size_t{3}, '\0');
  note += description;
  note.resize((note.size() + 3) & ~size_t{3}, '\0');
  return note;
}

const std::string kGnu("GNU\0", 4);

TEST(BuildIdNoteTest, FindsTheGnuBuildIdAndRefusesBrokenNotes) {
  struct Case {
    const char* name;
    std::string notes;
    std::string build_id;  // empty: refused
  };
  const std::string valid = Note(kGnu, 3, "\x01\xab\xff");
  const Case cases[] = {
      {"alone", valid, "01abff"},
      {"after another note", Note(kGnu, 1, "\0\0\0\0\4\0\0\0") + valid, "01abff"},
      {"another owner's type 3", Note(std::string("Go\0\0", 4), 3, "xyz"), ""},
      {"empty description", Note(kGnu, 3, ""), ""},
      {"description runs past the end", valid.substr(0, valid.size() - 4), ""},
      {"huge name size", Le32(0xfffffffd) + Le32(4) + Le32(3) + "GNU", ""},
      {"huge description size", Le32(4) + Le32(0xffffffff) + Le32(3) + kGnu, ""},
      {"shorter than a header", valid.substr(0, 11), ""},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::optional<std::string> id = ParseGnuBuildIdNote(c.notes, &error);
    if (c.build_id.empty()) {
      EXPECT_FALSE(id.has_value());
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_EQ(id.value_or("none: " + error), c.build_id);
    }
  }
}

TEST(BuildIdFileTest, ReadsTheModulesBuildIdAndSaysWhyOtherFilesHaveNone) {
  std::string error;
  EXPECT_THAT(ReadElfBuildId(KORVO_MODULE_PATH, &error).value_or(error),
              MatchesRegex("[0-9a-f]{16,}"));
  EXPECT_FALSE(ReadElfBuildId("/nonexistent/libkDiagnostic.so", &error));
  EXPECT_THAT(error, HasSubstr("cannot open /nonexistent/libkDiagnostic.so"));
  EXPECT_FALSE(ReadElfBuildId(KORVO_RESOURCES_DIR "/index.html", &error));
  EXPECT_THAT(error, HasSubstr("not an ELF file"));
  EXPECT_FALSE(ReadElfBuildId("/dev/null", &error));
}

TEST(ModuleQueryTest, TheModuleReportsItsClientVersion) {
  std::string error;
  const std::unique_ptr<ModuleLibrary> module = ModuleLibrary::Load(KORVO_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(ClientVersionOfModule(*module, &error).value_or(error), Ruv::kClientBuildVersion);
  // The module is ended after the question: asking again starts it afresh.
  EXPECT_EQ(ClientVersionOfModule(*module, &error).value_or(error), Ruv::kClientBuildVersion);
}

TEST(LibraryVersionTest, VersionsComeFromTheLoadedLibraries) {
  EXPECT_EQ(VersionInLibraryFileName("libjsoncpp.so.1.9.5"), "1.9.5");
  EXPECT_EQ(VersionInLibraryFileName("libjsoncpp.so"), "");
  const std::vector<LibraryVersion> versions = RuntimeLibraryVersions();
  ASSERT_EQ(versions.size(), 5u);
  const char* names[] = {"libcurl", "OpenSSL", "c-ares", "jsoncpp", "Boost"};
  for (size_t i = 0; i < versions.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(versions[i].name, names[i]);
    EXPECT_THAT(versions[i].version, MatchesRegex("[0-9]+\\.[0-9]+.*"));
  }
  EXPECT_THAT(versions[3].version, Not(HasSubstr("built with")));
}

std::string Report(const std::string& module_path, int* status) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  *status = PrintVersionReport(module_path, out);
  fclose(out);
  std::string report(text, size);
  free(text);
  return report;
}

TEST(VersionReportTest, NamesTheModuleItsBuildAndTheLibraries) {
  int status = -1;
  const std::string report = Report(KORVO_MODULE_PATH, &status);
  EXPECT_EQ(status, 0);
  std::string error;
  const std::string build_id = ReadElfBuildId(KORVO_MODULE_PATH, &error).value_or("?");
  EXPECT_THAT(report,
              AllOf(HasSubstr(std::string("korvo-diag      ") + Ruv::kClientBuildVersion + "\n"),
                    HasSubstr(std::string("module          ") + KORVO_MODULE_PATH + "\n"),
                    HasSubstr("module build id " + build_id + "\n"),
                    HasSubstr(std::string("client version  ") + Ruv::kClientBuildVersion +
                              " (reported by the module)\n"),
                    HasSubstr("libcurl         "), HasSubstr("Boost           ")));
}

TEST(VersionReportTest, AModuleThatCannotBeLoadedFailsTheReportButNotTheRest) {
  int status = -1;
  const std::string report = Report("/nonexistent/libkDiagnostic.so", &status);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(report, AllOf(HasSubstr("module build id unknown: cannot open"),
                            HasSubstr("client version  unknown: cannot load the module"),
                            HasSubstr("c-ares          "), HasSubstr("jsoncpp         ")));
}

}  // namespace
}  // namespace korvo_diag

/*
 * Prints the version report as aligned label and value lines: the program's own version, the
 * module's real path, its build id and its client version, then one line per runtime library. The
 * exit status depends only on the module. It is 0 when the module loaded and reported a client
 * version and 1 otherwise, and the library lines never change it.
 */
#include "cli/version_report.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/version_build_id.h"
#include "cli/version_libraries.h"
#include "cli/version_module_query.h"
#include "module_host/module_library.h"
#include "ruv/client_version.h"

namespace korvo_diag {
namespace {

void PrintLine(FILE* out, const std::string& label, const std::string& value) {
  // Labels are left-aligned and padded to 16 columns so that the values line up.
  fprintf(out, "%-16s%s\n", label.c_str(), value.c_str());
}

// The path without "..", symbolic links and the like, so the line names the file itself.
std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  // When realpath fails, the given path is printed unchanged.
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

// The module's lines; false when it cannot be loaded or does not say its version.
bool PrintModule(const std::string& given_path, FILE* out) {
  if (given_path.empty()) {
    PrintLine(out, "module", "not found beside the program");
    return false;
  }
  const std::string path = RealPath(given_path);
  PrintLine(out, "module", path);
  std::string error;
  // A missing build id is printed as unknown but does not fail the report; only loading and the
  // client version decide the result.
  const std::optional<std::string> build_id = ReadElfBuildId(path, &error);
  PrintLine(out, "module build id", build_id ? *build_id : "unknown: " + error);
  const std::unique_ptr<ModuleLibrary> module = ModuleLibrary::Load(path, &error);
  if (!module) {
    PrintLine(out, "client version", "unknown: cannot load the module: " + error);
    return false;
  }
  const std::optional<std::string> version = ClientVersionOfModule(*module, &error);
  PrintLine(out, "client version",
            version ? *version + " (reported by the module)" : "unknown: " + error);
  return version.has_value();
}

}  // namespace

int PrintVersionReport(const std::string& module_path, FILE* out) {
  PrintLine(out, "korvo-diag", Ruv::kClientBuildVersion);
  // An empty path falls back to DefaultModulePath. If that is empty as well, PrintModule reports
  // the module as not found and the status is 1.
  const bool module_ok = PrintModule(module_path.empty() ? DefaultModulePath() : module_path, out);
  for (const LibraryVersion& library : RuntimeLibraryVersions()) {
    PrintLine(out, library.name, library.version);
  }
  return module_ok ? 0 : 1;
}

}  // namespace korvo_diag

/*
 * Loads the diagnostics module with dlopen and hands out a ModuleLibrary only when both entry
 * points resolve, so every instance holds an open handle and two callable functions. The
 * destructor closes the handle. DefaultModulePath finds the library relative to the running
 * program's own path.
 */
#include "module_host/module_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace korvo_diag {

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails here; RTLD_LOCAL keeps
  // the module's symbols out of the global scope.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = dlerror();
    return nullptr;
  }
  const auto init = reinterpret_cast<InitFn>(dlsym(handle, "InitModule"));
  const auto term = reinterpret_cast<TermFn>(dlsym(handle, "TermModule"));
  if (init == nullptr || term == nullptr) {
    *error = path + " does not export InitModule and TermModule";
    // A rejected library is closed again before returning.
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle, init, term));
}

ModuleLibrary::~ModuleLibrary() { dlclose(handle_); }

std::string DefaultModulePath() {
  char self[PATH_MAX];
  // readlink does not add a terminator, so n is used as the length; a result of 0 or less gives an
  // empty path.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return {};
  const std::string program(self, static_cast<size_t>(n));
  const size_t slash = program.find_last_of('/');
  if (slash == std::string::npos) return {};
  const std::string folder = program.substr(0, slash);
  // The installed layout first; the build tree keeps the library in ../lib.
  const std::string installed = folder + "/" KORVO_BIN_TO_LIB "/libkDiagnostic.so";
  // The installed layout wins when its file exists. Otherwise ../lib is returned unchecked:
  // /opt/k/bin/korvo-diag, for example, gives /opt/k/bin/../lib/libkDiagnostic.so.
  if (access(installed.c_str(), F_OK) == 0) return installed;
  return folder + "/../lib/libkDiagnostic.so";
}

}  // namespace korvo_diag

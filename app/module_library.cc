#include "module_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace korvo_diag {

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = dlerror();
    return nullptr;
  }
  const auto init = reinterpret_cast<InitFn>(dlsym(handle, "InitModule"));
  const auto term = reinterpret_cast<TermFn>(dlsym(handle, "TermModule"));
  if (init == nullptr || term == nullptr) {
    *error = path + " does not export InitModule and TermModule";
    dlclose(handle);
    return nullptr;
  }
  return std::unique_ptr<ModuleLibrary>(new ModuleLibrary(handle, init, term));
}

ModuleLibrary::~ModuleLibrary() { dlclose(handle_); }

std::string DefaultModulePath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return {};
  const std::string program(self, static_cast<size_t>(n));
  const size_t slash = program.find_last_of('/');
  if (slash == std::string::npos) return {};
  return program.substr(0, slash) + "/../lib/libkDiagnostic.so";
}

}  // namespace korvo_diag

// ModuleLibrary: the diagnostics module loaded with dlopen, and its two entry points.
//
// Thread-safety: main thread only. The library is unloaded when this object dies: nothing of
// the module (its client, its tasks) may outlive it.
#ifndef APP_MODULE_LIBRARY_H_
#define APP_MODULE_LIBRARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "ruv/message_queue.h"

namespace korvo_diag {

class ModuleLibrary {
 public:
  // Null, with the reason in *error, when the library or one of its entry points is missing.
  static std::unique_ptr<ModuleLibrary> Load(const std::string& path, std::string* error);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  Ruv::IRuvMessageQueueClient* InitModule() const { return init_(); }
  uint32_t TermModule(Ruv::IRuvMessageQueueClient* client) const { return term_(client); }

 private:
  using InitFn = Ruv::IRuvMessageQueueClient* (*)();
  using TermFn = uint32_t (*)(Ruv::IRuvMessageQueueClient*);

  ModuleLibrary(void* handle, InitFn init, TermFn term)
      : handle_(handle), init_(init), term_(term) {}

  void* const handle_;
  const InitFn init_;
  const TermFn term_;
};

// libkDiagnostic.so in the library folder of the installed layout, relative to the running
// program, or else in ../lib beside it (the build tree); empty when it cannot be found out.
std::string DefaultModulePath();

}  // namespace korvo_diag

#endif  // APP_MODULE_LIBRARY_H_

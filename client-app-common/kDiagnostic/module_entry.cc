// The two functions the host finds in the module by name.
#include <cstdint>

#include "diagnostic_module_client.h"

#define KORVO_EXPORT extern "C" __attribute__((visibility("default")))

KORVO_EXPORT Ruv::IRuvMessageQueueClient* InitModule() {
  return new (std::nothrow) DiagnosticModuleClient();
}

KORVO_EXPORT uint32_t TermModule(Ruv::IRuvMessageQueueClient* client) {
  if (client == nullptr) return 0xFFFFFFFFu;
  delete client;
  return 0;
}

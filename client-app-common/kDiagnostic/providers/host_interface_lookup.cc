#include "providers/host_interface_lookup.h"

#include "ruv/message_queue.h"

namespace diagnostic {

void* FindHostInterface(const char* module_id, const char* class_id) {
  Ruv::IRuvMessageQueueService* service = RuvMQ_GetService();
  if (service == nullptr) return nullptr;
  Ruv::IRuvMessageQueueClient* client = service->GetModuleClient(module_id);
  return client != nullptr ? client->QueryInterface(class_id) : nullptr;
}

}  // namespace diagnostic

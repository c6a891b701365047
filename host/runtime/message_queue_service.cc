#include "message_queue_service.h"

namespace host {

bool MessageQueueService::RegisterModule(Ruv::IRuvMessageQueueClient* client) {
  if (client == nullptr || client->GetModuleName() == nullptr) return false;
  return modules_.emplace(client->GetModuleName(), client).second;
}

void MessageQueueService::UnregisterModule(const char* module_id) {
  if (module_id != nullptr) modules_.erase(module_id);
}

void MessageQueueService::BroadcastNotification(const char* name) {
  // A module may unregister while it is notified.
  const auto snapshot = modules_;
  for (const auto& [id, client] : snapshot) client->HandleNotification(name);
}

Ruv::IRuvMessageQueueClient* MessageQueueService::GetModuleClient(const char* module_id) {
  if (module_id == nullptr) return nullptr;
  const auto it = modules_.find(module_id);
  return it != modules_.end() ? it->second : nullptr;
}

}  // namespace host

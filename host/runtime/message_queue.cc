#include "ruv/message_queue.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<Ruv::IRuvMessageQueueService> g_service;
}  // namespace

Ruv::IRuvMessageQueueService* RuvMQ_GetService() { return g_service.Get(); }

namespace host {
void InstallMessageQueueService(Ruv::IRuvMessageQueueService* service) {
  g_service.Install(service);
}
}  // namespace host

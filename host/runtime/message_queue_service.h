// MessageQueueService: the message-queue service of this host, a map from module id to the
// module's client.
//
// Thread-safety: main thread only. Clients are not owned.
#ifndef HOST_RUNTIME_MESSAGE_QUEUE_SERVICE_H_
#define HOST_RUNTIME_MESSAGE_QUEUE_SERVICE_H_

#include <map>
#include <string>

#include "ruv/message_queue.h"

namespace host {

class MessageQueueService : public Ruv::IRuvMessageQueueService {
 public:
  bool RegisterModule(Ruv::IRuvMessageQueueClient* client) override;
  void UnregisterModule(const char* module_id) override;
  void BroadcastNotification(const char* name) override;
  Ruv::IRuvMessageQueueClient* GetModuleClient(const char* module_id) override;

 private:
  std::map<std::string, Ruv::IRuvMessageQueueClient*> modules_;
};

}  // namespace host

#endif  // HOST_RUNTIME_MESSAGE_QUEUE_SERVICE_H_

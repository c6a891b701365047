// KNetModule: the host's network module as other modules find it through the message queue
// (module kNet::kNetModuleId): it hands out the web request records and, when the program
// gives one, the request-lifecycle monitor.
//
// Thread-safety: main thread only. The interfaces are not owned.
#ifndef HOST_LINUX_KNET_MODULE_H_
#define HOST_LINUX_KNET_MODULE_H_

#include <cstdint>

#include "knet/net_event_record.h"
#include "knet/request_lifecycle_monitor.h"
#include "ruv/message_queue.h"

namespace host::linux_host {

class KNetModule : public Ruv::IRuvMessageQueueClient {
 public:
  // Either may be null: that interface is then not handed out.
  KNetModule(kNet::INetEventRecordAPI* records, kNet::IRequestLifecycleMonitor* monitor)
      : records_(records), monitor_(monitor) {}

  void OnAttachedToQueue() override {}
  int32_t HandleNotification(const char*) override { return 0; }
  const char* GetModuleName() override { return kNet::kNetModuleId; }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return true; }

 private:
  kNet::INetEventRecordAPI* const records_;
  kNet::IRequestLifecycleMonitor* const monitor_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_KNET_MODULE_H_

// InterfaceModuleDouble: a host module for unit tests that only hands out interfaces. Register
// it in a message-queue service under its module id and put in place what it hands out:
//
//   InterfaceModuleDouble knet(kNet::kNetModuleId);
//   host.message_queue().RegisterModule(&knet);
//   knet.SetInterface(kNet::kNetEventRecordClassId, static_cast<kNet::INetEventRecordAPI*>(&api));
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_INTERFACE_MODULE_DOUBLE_H_
#define HOST_TESTING_INTERFACE_MODULE_DOUBLE_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "ruv/message_queue.h"

namespace host::testing {

class InterfaceModuleDouble : public Ruv::IRuvMessageQueueClient {
 public:
  explicit InterfaceModuleDouble(std::string module_id) : module_id_(std::move(module_id)) {}
  InterfaceModuleDouble(const InterfaceModuleDouble&) = delete;
  InterfaceModuleDouble& operator=(const InterfaceModuleDouble&) = delete;

  // Not owned; null removes the interface.
  void SetInterface(const std::string& class_id, void* object);
  int queries(const std::string& class_id) const;

  // Ruv::IRuvMessageQueueClient
  void OnAttachedToQueue() override {}
  int32_t HandleNotification(const char*) override { return 0; }
  const char* GetModuleName() override { return module_id_.c_str(); }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return true; }

 private:
  const std::string module_id_;
  std::map<std::string, void*> interfaces_;
  std::map<std::string, int> queries_;
};

}  // namespace host::testing

#endif  // HOST_TESTING_INTERFACE_MODULE_DOUBLE_H_

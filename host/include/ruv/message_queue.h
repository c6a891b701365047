// The host's message-queue service: the registry through which host modules find one another.
//
// A module is an IRuvMessageQueueClient with a module id; it hands out interfaces by class id.
// RuvMQ_GetService() returns the service the program installed, or null.
//
// Thread-safety: main thread only.
#ifndef HOST_INCLUDE_RUV_MESSAGE_QUEUE_H_
#define HOST_INCLUDE_RUV_MESSAGE_QUEUE_H_

#include <cstdint>

namespace Ruv {

// The main window's notifications to every module: after start, and before it ends.
inline constexpr char kNotifyAfterInit[] = "com.Korvo.app.mainboard.notifyAfterInit";
inline constexpr char kNotifyBeforeTerm[] = "com.Korvo.app.mainboard.notifyBeforeTerm";

class IRuvMessageQueueClient {
 public:
  virtual ~IRuvMessageQueueClient() = default;               // slot 0
  virtual void OnAttachedToQueue() = 0;                      // slot 1
  virtual int32_t HandleNotification(const char* name) = 0;  // slot 2
  virtual const char* GetModuleName() = 0;                   // slot 3
  virtual void* GetModuleVersion() = 0;                      // slot 4
  virtual void* GetModuleOwner() = 0;                        // slot 5
  virtual void* QueryInterface(const char* class_id) = 0;    // slot 6
  virtual bool CanUnloadNow() = 0;                           // slot 7
};

class IRuvMessageQueueService {
 public:
  virtual ~IRuvMessageQueueService() = default;
  // Adds a module under its GetModuleName(); false when the name is taken. Not owned.
  virtual bool RegisterModule(IRuvMessageQueueClient* client) = 0;
  virtual void UnregisterModule(const char* module_id) = 0;
  // Sends a notification to every registered module.
  virtual void BroadcastNotification(const char* name) = 0;
  // slot 4 of the host's service: the module's client, or null.
  virtual IRuvMessageQueueClient* GetModuleClient(const char* module_id) = 0;
};

}  // namespace Ruv

// Returns the installed service, or null.
Ruv::IRuvMessageQueueService* RuvMQ_GetService();

namespace host {
// For the program that provides the service. Not owned; null uninstalls.
void InstallMessageQueueService(Ruv::IRuvMessageQueueService* service);
}  // namespace host

#endif  // HOST_INCLUDE_RUV_MESSAGE_QUEUE_H_

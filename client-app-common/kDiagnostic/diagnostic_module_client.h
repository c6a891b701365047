// DiagnosticModuleClient: the module object the host loads. It owns the framework and the
// providers, forwards the host's two main-window notifications to the framework and hands
// out the framework's delegate by class id.
//
// Ownership: the client holds the framework and each provider strongly; each provider holds
// the framework too, so the framework is destroyed after the last provider.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_MODULE_CLIENT_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_MODULE_CLIENT_H_

#include <cstdint>
#include <memory>

#include "idiagnostic_delegate.h"
#include "ruv/message_queue.h"

namespace diagnostic {
class CDataViewerProvider;
class CNetworkProvider;
class CPolicyProvider;
class CWebviewProvider;
class CLifecycleProvider;
class CExperimentProvider;
class CNetRecordProvider;
}  // namespace diagnostic

class DiagnosticModuleClient : public Ruv::IRuvMessageQueueClient {
 public:
  DiagnosticModuleClient();
  ~DiagnosticModuleClient() override;
  DiagnosticModuleClient(const DiagnosticModuleClient&) = delete;
  DiagnosticModuleClient& operator=(const DiagnosticModuleClient&) = delete;

  void OnAttachedToQueue() override {}
  // 4 for a null name; 0 otherwise, also for names it does not know.
  int32_t HandleNotification(const char* name) override;
  const char* GetModuleName() override { return kDiagnosticModuleId; }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  // For the delegate class id: the address of the framework holder, a
  // std::shared_ptr<diagnostic::IDiagnosticDelegate>*. Null for any other id.
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return false; }

 private:
  // Creates the providers in their fixed order; stops at the first that cannot be created.
  // False when one could not.
  bool CreateProviders();

  std::shared_ptr<diagnostic::IDiagnosticDelegate> framework_;
  std::shared_ptr<diagnostic::CDataViewerProvider> dataViewerProvider_;
  std::shared_ptr<diagnostic::CNetworkProvider> networkProvider_;
  std::shared_ptr<diagnostic::CPolicyProvider> policyProvider_;
  std::shared_ptr<diagnostic::CWebviewProvider> webviewProvider_;
  std::shared_ptr<diagnostic::CLifecycleProvider> lifecycleProvider_;
  std::shared_ptr<diagnostic::CExperimentProvider> experimentProvider_;
  std::shared_ptr<diagnostic::CNetRecordProvider> netRecordProvider_;
};

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_MODULE_CLIENT_H_

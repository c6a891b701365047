/*
 * Builds the diagnostic framework, then builds seven providers, each given the framework as
 * delegate and its own provider type. If the framework cannot be allocated, no providers are made.
 * Host notifications are passed on to the framework. Before termination, every queued task under
 * the diagnostic key is dropped. Other modules reach the framework through QueryInterface.
 */
#include "diagnostic_module_client.h"

#include <cstring>
#include <new>

#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "diagnostic_task_types.h"
#include "korvotask/korvo_task.h"
#include "providers/diagnostic_dataviewer_provider.h"
#include "providers/diagnostic_experiment_provider.h"
#include "providers/diagnostic_lifecycle_provider.h"
#include "providers/diagnostic_netrecord_provider.h"
#include "providers/diagnostic_network_provider.h"
#include "providers/diagnostic_policy_provider.h"
#include "providers/diagnostic_webview_provider.h"

namespace {

// One combined allocation of the provider and its count; null when memory runs out.
template <typename Provider>
bool CreateProvider(std::shared_ptr<Provider>* member, const char* class_name,
                    const std::shared_ptr<diagnostic::IDiagnosticDelegate>& framework,
                    int32_t provider_type) {
  // An out-of-memory failure is turned into a null member and false instead of an exception.
  try {
    *member = std::make_shared<Provider>(framework, provider_type);
  } catch (const std::bad_alloc&) {
    member->reset();
  }
  if (*member == nullptr) DIAG_LOG(kLogError) << " new " << class_name << " failed";
  return *member != nullptr;
}

}  // namespace

DiagnosticModuleClient::DiagnosticModuleClient() {
  DIAG_LOG(kLogInfo) << "";
  std::shared_ptr<diagnostic::DiagnosticFramework> framework(new (std::nothrow)
                                                                 diagnostic::DiagnosticFramework());
  if (framework == nullptr) {
    DIAG_LOG(kLogError) << " new DiagnosticFramework failed";
    return;
  }
  // framework_ stays null on allocation failure, and the providers below are then skipped.
  framework_ = std::move(framework);
  CreateProviders();
}

bool DiagnosticModuleClient::CreateProviders() {
  namespace d = diagnostic;
  // && stops at the first failure, so every provider after it stays null.
  return CreateProvider(&dataViewerProvider_, "CDataViewerProvider", framework_,
                        d::kProviderDataViewer) &&
         CreateProvider(&networkProvider_, "CNetworkProvider", framework_, d::kProviderNetwork) &&
         CreateProvider(&policyProvider_, "CPolicyProvider", framework_, d::kProviderPolicy) &&
         CreateProvider(&webviewProvider_, "CWebviewProvider", framework_, d::kProviderWebview) &&
         CreateProvider(&lifecycleProvider_, "CLifecycleProvider", framework_,
                        d::kProviderLifecycle) &&
         CreateProvider(&experimentProvider_, "CExperimentProvider", framework_,
                        d::kProviderExperiment) &&
         CreateProvider(&netRecordProvider_, "CNetRecordProvider", framework_,
                        d::kProviderNetRecord);
}

DiagnosticModuleClient::~DiagnosticModuleClient() {
  DIAG_LOG(kLogInfo) << "";
  framework_.reset();
}

int32_t DiagnosticModuleClient::HandleNotification(const char* name) {
  // A null name gives 4; every other name, handled or not, gives 0.
  if (name == nullptr) return 4;
  if (std::strcmp(name, Ruv::kNotifyAfterInit) == 0) {
    if (framework_ != nullptr) framework_->NotifyAfterInit();
  } else if (std::strcmp(name, Ruv::kNotifyBeforeTerm) == 0) {
    if (framework_ != nullptr) framework_->NotifyBeforeTerm();
    if (korvotask::IKMTManager* manager = GetKMTManager()) {
      // Drops all queued tasks under the diagnostic key, which covers the framework's timeout,
      // retry and delayed-run tasks.
      manager->DropTasksByKey(korvotask::kDiagnosticKey, nullptr);
    }
  }
  return 0;
}

void* DiagnosticModuleClient::QueryInterface(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, kDiagnosticDelegateClassId) != 0) {
    return nullptr;
  }
  // Returns the address of the shared_ptr member, not the framework pointer itself, so callers
  // must read the result as a pointer to that shared_ptr; the address is non-null even when
  // framework_ is empty.
  return &framework_;
}

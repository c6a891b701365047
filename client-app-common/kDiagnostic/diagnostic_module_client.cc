#include "diagnostic_module_client.h"

#include <cstring>
#include <new>

#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "korvotask/korvo_task.h"

DiagnosticModuleClient::DiagnosticModuleClient() {
  DIAG_LOG(kLogInfo) << "";
  std::shared_ptr<diagnostic::DiagnosticFramework> framework(
      new (std::nothrow) diagnostic::DiagnosticFramework());
  if (framework == nullptr) {
    DIAG_LOG(kLogError) << " new DiagnosticFramework failed";
    return;
  }
  framework_ = std::move(framework);
}

DiagnosticModuleClient::~DiagnosticModuleClient() {
  DIAG_LOG(kLogInfo) << "";
  framework_.reset();
}

int32_t DiagnosticModuleClient::HandleNotification(const char* name) {
  if (name == nullptr) return 4;
  if (std::strcmp(name, kNotifyAfterInit) == 0) {
    if (framework_ != nullptr) framework_->NotifyAfterInit();
  } else if (std::strcmp(name, kNotifyBeforeTerm) == 0) {
    if (framework_ != nullptr) framework_->NotifyBeforeTerm();
    if (korvotask::IKMTManager* manager = GetKMTManager()) {
      manager->DropTasksByKey(korvotask::kDiagnosticKey, nullptr);
    }
  }
  return 0;
}

void* DiagnosticModuleClient::QueryInterface(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, kDiagnosticDelegateClassId) != 0) {
    return nullptr;
  }
  return &framework_;
}

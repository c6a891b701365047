#include "pt_services.h"

#include "ruv/message_queue.h"

namespace diagnostic {

bool PtServices::Find() {
  if (app_ == nullptr) {
    Ruv::IRuvMessageQueueService* queue = RuvMQ_GetService();
    Ruv::IRuvMessageQueueClient* module =
        queue != nullptr ? queue->GetModuleClient(pt::kPTAppModuleId) : nullptr;
    if (module != nullptr) {
      app_ = static_cast<pt::ITLPTAppAPI*>(module->QueryInterface(pt::kPTAppApiClassId));
    }
    if (app_ == nullptr) return false;
  }
  if (webService_ != nullptr) return true;
  webService_ = app_->GetDomainService();
  return webService_ != nullptr;
}

}  // namespace diagnostic

#include "modules/knet_module.h"

#include <cstring>

namespace host::linux_host {

void* KNetModule::QueryInterface(const char* class_id) {
  if (class_id == nullptr) return nullptr;
  if (std::strcmp(class_id, kNet::kNetEventRecordClassId) == 0) return records_;
  if (std::strcmp(class_id, kNet::kRequestLifecycleMonitorClassId) == 0) return monitor_;
  return nullptr;
}

}  // namespace host::linux_host

/*
 * Hands out interface pointers by class id and counts every query per id, including ids with
 * nothing registered. A null class id is neither counted nor answered.
 */
#include "interface_module_double.h"

namespace host::testing {

void InterfaceModuleDouble::SetInterface(const std::string& class_id, void* object) {
  if (object == nullptr) {
    interfaces_.erase(class_id);
    return;
  }
  interfaces_[class_id] = object;
}

int InterfaceModuleDouble::queries(const std::string& class_id) const {
  const auto it = queries_.find(class_id);
  return it != queries_.end() ? it->second : 0;
}

void* InterfaceModuleDouble::QueryInterface(const char* class_id) {
  if (class_id == nullptr) return nullptr;
  ++queries_[class_id];
  const auto it = interfaces_.find(class_id);
  return it != interfaces_.end() ? it->second : nullptr;
}

}  // namespace host::testing

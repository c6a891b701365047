/*
 * Forwards setting-transfer lookups and setting-update notifications to the installed setting
 * service. Without one, GetSettingTransfer returns null and NotifySettingUpdate does nothing, so
 * updates sent before installation are lost.
 */
#include "kstref/setting_transfer.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<kstref::ISettingService> g_service;
}  // namespace

namespace kstref {

std::shared_ptr<ISettingTransfer> GetSettingTransfer() {
  ISettingService* service = g_service.Get();
  return service != nullptr ? service->GetSettingTransfer() : nullptr;
}

void NotifySettingUpdate(int32_t scene, int32_t setting_id, const std::string& value,
                         ISettingUpdateObserver* observer) {
  if (ISettingService* service = g_service.Get()) {
    service->NotifySettingUpdate(scene, setting_id, value, observer);
  }
}

}  // namespace kstref

namespace host {
void InstallSettingService(kstref::ISettingService* service) { g_service.Install(service); }
}  // namespace host

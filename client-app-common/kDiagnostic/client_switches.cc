#include "client_switches.h"

#include <json/json.h>

#include "page_outlet.h"
#include "ruv/app_context.h"

namespace diagnostic {
namespace {

bool ReadMemlogFileSetting() {
  Ruv::ITSLAppContext* context = Ruv::GetAppContext();
  if (context == nullptr) return false;
  Ruv::CStringW value;
  context->GetKeyValue(kMemlogFileSetting, &value, kClientSettingsSection);
  return value == L"true";
}

}  // namespace

ClientSwitches::ClientSwitches(PageOutlet& outlet)
    : outlet_(outlet), memlogFileEnabled_(ReadMemlogFileSetting()) {}

void ClientSwitches::OnPolicyUpdate(const std::set<kpref::PolicyId>& changed) {
  if (changed.count(kpref::kPolicyDataViewStatus) == 0 &&
      changed.count(kpref::kPolicyTpStatEnable) == 0) {
    return;
  }
  bool value = false;
  dataViewStatus_ = {
      Ruv::QueryBooleanPolicyValueFromMemory(kpref::kPolicyDataViewStatus, &value, nullptr) &&
          value,
      true};
  value = false;
  bool mandatory = false;
  const bool read =
      Ruv::QueryBooleanPolicyValueFromMemory(kpref::kPolicyTpStatEnable, &value, &mandatory);
  tpStatEnable_ = {read && value, true};
  tpStatMandatory_ = read && mandatory;

  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "settingChange";
  notification["dataViewStatus"] = dataViewStatus_.value;
  notification["tpStat_enable"] = tpStatEnable_.value;
  notification["tpStat_mandatory"] = tpStatMandatory_;
  outlet_.Notify(notification);
}

void ClientSwitches::EnsureTpStatRead() {
  if (!tpStatEnable_.known) OnPolicyUpdate({kpref::kPolicyTpStatEnable});
}

bool ClientSwitches::DataViewStatus() {
  if (!dataViewStatus_.known) {
    bool value = false;
    dataViewStatus_.value =
        Ruv::QueryBooleanPolicyValueFromMemory(kpref::kPolicyDataViewStatus, &value, nullptr) &&
        value;
    dataViewStatus_.known = true;
  }
  return dataViewStatus_.value;
}

}  // namespace diagnostic

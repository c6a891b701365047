/*
 * Serves the diagnostic page's policy commands: it lists the configured policies with
 * device-management and version data, changes or resets one policy, resets all of them, and
 * reloads after a device-management status check. StartDiagnostic checks the header, records a
 * PolicyTask under its id and dispatches it through RunCommand. Every command ends by filling the
 * task's payload through CollectPolicyData, which reads the policy store afresh. The answer goes
 * out from PostStartSuccess when the payload is already filled, or from the reload's polling task
 * once the check is over. AnswerAndFinish sends the data and the finished report and then drops
 * the task; StopDiagnostic drops a task early, which also ends any polling for it.
 */
#include "providers/diagnostic_policy_provider.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "kdm/device_management.h"
#include "korvotask/korvo_task.h"
#include "messages/policy_messages.h"
#include "providers/business_unit_lookup.h"
#include "providers/provider_reports.h"
#include "ruv/client_version.h"

namespace diagnostic {

namespace {

constexpr char kReloadTaskName[] = "check kdm status from diagnostic";

// The reverse search stops at `first`, so an all-space string gives an empty string instead of the
// iterators crossing.
std::string Trim(const std::string& text) {
  const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
  auto first = std::find_if_not(text.begin(), text.end(), is_space);
  auto last = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(first), is_space);
  return std::string(first, last.base());
}

// Each char is cast through unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::string ToLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Returns the text of the first listed source whose bit is set, so table order decides: a mask
// with both kSourceWebLocked and kSourceKdm set reads "Web". A mask with none of the listed bits
// gives "unknown".
const char* SourceText(uint32_t mask) {
  struct Source {
    uint32_t bit;
    const char* text;
  };
  static constexpr Source kSources[] = {
      {kpref::kSourceDebug, "Debug settings"},
      {kpref::kSourceWebLocked, "Web"},
      {kpref::kSourceKdmLocked, "KDM"},
      {kpref::kSourceGpoLocked, "GPO"},
      {kpref::kSourceMsiLocked, "MSI"},
      {kpref::kSourceMeetingRestriction, "Restrict in-meeting features for users join meetings"},
      {kpref::kSourceUserSettings, "User settings"},
      {kpref::kSourceWeb, "Web"},
      {kpref::kSourceKdm, "KDM"},
      {kpref::kSourceGpo, "GPO"},
      {kpref::kSourceMsi, "MSI"},
      {kpref::kSourceDefault, "Default"},
  };
  for (const Source& source : kSources) {
    if ((mask & source.bit) != 0) return source.text;
  }
  return "unknown";
}

// The checks run in this order, so an item the user cannot change is "Mandatory" even when it is
// also user level. An item matching none of the three gives an empty string.
const char* LevelText(const kpref::IPolicyItem& item) {
  if (!item.IsUserChangeable()) return "Mandatory";
  if (item.IsUserLevel()) return "User";
  if (item.IsRecommended()) return "Recommend";
  return "";
}

// The value as the page shows it; empty when it cannot be read.
std::string ValueText(const kpref::IPolicyValue& value) {
  // Only string, boolean and integer values are shown. Any other type, or a failed read, gives an
  // empty string, which CollectPolicies takes as "leave the policy out".
  switch (value.GetType()) {
    case kpref::kPolicyValueString: {
      Ruv::CStringW text;
      return value.GetString(&text) ? ruv_str_convert::WideToUtf8(text) : std::string();
    }
    case kpref::kPolicyValueBoolean: {
      bool flag = false;
      if (!value.GetBoolean(&flag)) return std::string();
      return flag ? "true" : "false";
    }
    case kpref::kPolicyValueInteger: {
      int64_t number = 0;
      return value.GetInteger(&number) ? std::to_string(number) : std::string();
    }
    default:
      return std::string();
  }
}

// Brings `value` into the form the store takes for `type`; false when it does not fit.
bool NormalizeValue(int32_t type, std::string* value) {
  // For an integer only decimal digits pass, and the text is left as it is: "42" passes, while
  // "-1" or "4 2" fails. For a string, any non-empty text passes.
  switch (type) {
    case kpref::kPolicyValueInteger:
      return !value->empty() && std::all_of(value->begin(), value->end(),
                                            [](unsigned char c) { return std::isdigit(c) != 0; });
    case kpref::kPolicyValueString:
      return !value->empty();
    case kpref::kPolicyValueBoolean: {
      // Four spellings each way are accepted case-insensitively and rewritten to "1" or "0": "Yes"
      // becomes "1", while "off" fails.
      const std::string word = ToLower(*value);
      if (word == "1" || word == "enable" || word == "true" || word == "yes") {
        *value = "1";
        return true;
      }
      if (word == "0" || word == "disable" || word == "false" || word == "no") {
        *value = "0";
        return true;
      }
      return false;
    }
    // Any other value type passes unchanged.
    default:
      return true;
  }
}

// Any other status, including one still checking, reads "N/A".
const char* EnrollmentStatusText(int32_t status) {
  if (status == kdm::kEnrollmentFailed) return "Failed";
  if (status == kdm::kEnrollmentSucceeded) return "Success";
  return "N/A";
}

// The "kdm" part; null when the machine is not enrolled or the service is missing.
Json::Value KdmPart(kdm::IDeviceManagementService* service) {
  kdm::DeviceRecord record;
  // An empty enrollment token counts as not enrolled, so the page gets no "kdm" member at all.
  if (service == nullptr || !service->GetDeviceRecord(&record) || record.enrollmentToken.empty()) {
    return Json::Value();
  }
  Json::Value kdm(Json::objectValue);
  kdm["deviceName"] = record.deviceName;
  kdm["deviceId"] = record.deviceId;
  kdm["enrollmentDomain"] = record.enrollmentDomain;
  kdm["enrollmentToken"] = record.enrollmentToken;
  kdm["enrollmentGroup"] = record.enrollmentGroup;
  kdm["status"] = EnrollmentStatusText(record.status);
  return kdm;
}

Json::Value UpdatePart() {
  Ruv::CStringW timestamp;
  Ruv::QueryStringPolicyValueFromMemory(kpref::kPolicyUpdateTimestamp, &timestamp, nullptr);
  Json::Value update(Json::objectValue);
  update["version"] = ruv_str_convert::WideToUtf8(Ruv::GetCurrentVersion());
  update["timestamp"] = ruv_str_convert::WideToUtf8(timestamp);
  return update;
}

}  // namespace

CPolicyProvider::CPolicyProvider(std::shared_ptr<IDiagnosticDelegate> delegate,
                                 int32_t provider_type)
    : IDiagnosticProvider(std::move(delegate), provider_type) {}

// Looks the service up on every call; nothing is cached.
kdm::IDeviceManagementService* CPolicyProvider::DeviceManagement() {
  return static_cast<kdm::IDeviceManagementService*>(
      FindBusinessUnitObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject));
}

std::shared_ptr<CPolicyProvider::PolicyTask> CPolicyProvider::FindTask(uint64_t task_id) const {
  const auto it = tasks_.find(task_id);
  return it != tasks_.end() ? it->second : nullptr;
}

uint32_t CPolicyProvider::StartDiagnostic(const std::string& js_call_id,
                                          const std::shared_ptr<StartTaskHeader>& header) {
  // Rejects a missing header, an empty call id, task id 0, a type outside
  // kGetPolicyData..kResetAllPolicy, and a task id already in tasks_, so each id has at most one
  // running command.
  if (header == nullptr || js_call_id.empty() || header->taskId == 0 ||
      header->typeCode < kGetPolicyData || header->typeCode > kResetAllPolicy ||
      tasks_.count(header->taskId) != 0) {
    DIAG_LOG(kLogError) << " invalid task";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  const Json::Value& params = TaskParams(header);
  auto task = std::make_shared<PolicyTask>();
  task->provider = this;
  task->taskId = header->taskId;
  task->taskType = header->typeCode;
  task->callId = js_call_id;
  task->context = header->context;
  // A missing or non-string search name leaves searchName empty, which matches every policy; "
  // Audio " becomes "audio".
  if (HasMember(params, "policySearchName") && params["policySearchName"].isString()) {
    task->searchName = ToLower(Trim(params["policySearchName"].asString()));
  }
  // The task is recorded before RunCommand because the reload's polling task finds it by id. On a
  // non-zero code the entry is erased again, so a failed start leaves nothing behind.
  tasks_.emplace(task->taskId, task);
  const uint32_t code = RunCommand(task, header);
  if (code != 0) tasks_.erase(task->taskId);
  return code;
}

uint32_t CPolicyProvider::RunCommand(const std::shared_ptr<PolicyTask>& task,
                                     const std::shared_ptr<StartTaskHeader>& header) {
  switch (task->taskType) {
    case kGetPolicyData:
      return CollectPolicyData(*task);
    case kReloadPolicy:
      return ReloadPolicy(task);
    case kUpdatePolicy:
      return UpdatePolicy(task, TaskParams(header), false);
    case kResetPolicy:
      return UpdatePolicy(task, TaskParams(header), true);
    // Any type that passed the range check in StartDiagnostic and is not listed above lands here,
    // kResetAllPolicy among them.
    default:
      return ResetAllPolicy(task);
  }
}

uint32_t CPolicyProvider::CollectPolicyData(PolicyTask& task) {
  kpref::IPolicyProvider* store = kpref::GetPolicyProvider();
  kpref::IConfiguredPolicySets* sets =
      store != nullptr ? store->GetConfiguredPolicySets() : nullptr;
  Json::Value data(Json::objectValue);
  Json::Value kdm = KdmPart(DeviceManagement());
  if (!kdm.isNull()) data["kdm"] = std::move(kdm);
  data["update"] = UpdatePart();
  // Both arrays are set empty first, so the page always receives them, even when the store or its
  // policy sets are missing.
  data["policies"] = Json::Value(Json::arrayValue);
  data["updatePolicies"] = Json::Value(Json::arrayValue);
  if (sets != nullptr) {
    data["policies"] = CollectPolicies(sets->GetConfiguredPolicies(), true, task.searchName);
    data["updatePolicies"] = CollectPolicies(sets->GetUpdatedPolicies(), false, task.searchName);
  }
  task.payload = std::move(data);
  // Always 0: missing store parts only give empty lists.
  return 0;
}

Json::Value CPolicyProvider::CollectPolicies(const std::set<kpref::PolicyId>& ids, bool effective,
                                             const std::string& search_name) {
  kpref::IPolicyProvider* store = kpref::GetPolicyProvider();
  Json::Value entries(Json::arrayValue);
  // A policy is listed only if it has a known name, has the search text as a substring of its
  // lower-cased name, is configured for the requested view, and has a readable, non-empty value.
  // For example, search "audio" keeps a name containing "Audio", and a policy whose string value
  // is empty is left out.
  for (const kpref::PolicyId id : ids) {
    const char* name = kpref::QueryKnownStrViaID(id);
    if (name == nullptr) continue;
    if (!search_name.empty() && ToLower(name).find(search_name) == std::string::npos) continue;
    if (!Ruv::IsPolicyConfigured(id, effective)) continue;
    kpref::IPolicyItem* item = store != nullptr ? store->GetPolicyItem(id, 0) : nullptr;
    kpref::IPolicyValue* value = item != nullptr ? item->GetValue() : nullptr;
    if (value == nullptr) continue;
    const std::string text = ValueText(*value);
    if (text.empty()) continue;
    Json::Value entry(Json::objectValue);
    entry["policyName"] = name;
    entry["policyValue"] = text;
    entry["source"] = SourceText(item->GetSourceMask());
    entry["level"] = LevelText(*item);
    entries.append(std::move(entry));
  }
  return entries;
}

uint32_t CPolicyProvider::ReloadPolicy(const std::shared_ptr<PolicyTask>& task) {
  kdm::IDeviceManagementService* service = DeviceManagement();
  kdm::DeviceRecord record;
  if (service == nullptr || !service->GetDeviceRecord(&record)) {
    DIAG_LOG(kLogError) << " device management unavailable";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // With no enrolment there is no status check to wait for, so the data is collected now and
  // PostStartSuccess answers.
  if (record.enrollmentToken.empty()) return CollectPolicyData(*task);
  if (!service->StartStatusCheck()) {
    DIAG_LOG(kLogError) << " start kdm status check failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // The poll runs on the main thread, first after kReloadFirstDelayMs and then every
  // kReloadIntervalMs. It returns 0 with an empty payload, so PostStartSuccess sends nothing and
  // the answer comes from the poll.
  korvotask::TaskAttr attr(kReloadTaskName, {korvotask::kDiagnosticKey}, kReloadFirstDelayMs,
                           kReloadMaxRuns - 1, kReloadIntervalMs, KORVO_TASK_HERE);
  const std::weak_ptr<CPolicyProvider> weak_self = weak_from_this();
  const uint64_t task_id = task->taskId;
  // Shared across runs so that each run is numbered from 1. The task cancels itself once the
  // provider is gone or OnReloadCheck reports it done.
  auto runs = std::make_shared<int32_t>(0);
  auto check = CreateKorvoTask(std::move(attr), [weak_self, task_id, runs] {
    const std::shared_ptr<CPolicyProvider> self = weak_self.lock();
    if (self == nullptr || self->OnReloadCheck(task_id, ++*runs)) CancelMyself(false);
  });
  if (check == nullptr || !PostTaskToMainThread(std::move(check))) {
    DIAG_LOG(kLogError) << " post kdm status check failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  return 0;
}

bool CPolicyProvider::OnReloadCheck(uint64_t task_id, int32_t run) {
  const std::shared_ptr<PolicyTask> task = FindTask(task_id);
  kdm::IDeviceManagementService* service = DeviceManagement();
  if (task == nullptr || service == nullptr) return true;
  // Waits while the check is still running, up to run kReloadMaxRuns: with 30, the thirtieth run
  // answers with whatever the store holds, even if the check has not ended. A task stopped
  // meanwhile, or a lost service, also ends polling, without any answer.
  if (service->GetStatus(0) == kdm::kEnrollmentChecking && run < kReloadMaxRuns) return false;
  CollectPolicyData(*task);
  AnswerAndFinish(task);
  return true;
}

uint32_t CPolicyProvider::UpdatePolicy(const std::shared_ptr<PolicyTask>& task,
                                       const Json::Value& params, bool reset) {
  PolicyUpdateDiagInfo info;
  if (!info.DeformatJson(params)) {
    DIAG_LOG(kLogError) << " parse policy update failed";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  const std::string name = Trim(info.policyName);
  std::string value = Trim(info.policyValue);
  if (info.policyName.empty()) {
    DIAG_LOG(kLogError) << " empty policy name";
    return RESULT_DIAGNOSTIC_INVALID_POLICY_NAME_OR_VALUE;
  }
  kpref::IPolicyProvider* store = kpref::GetPolicyProvider();
  kpref::IPolicyUpdater* updater = store != nullptr ? store->GetPolicyUpdater() : nullptr;
  kpref::IPolicyValueTypeResolver* resolver =
      store != nullptr ? store->GetValueTypeResolver() : nullptr;
  if (updater == nullptr || resolver == nullptr) {
    DIAG_LOG(kLogError) << " policy updater unavailable";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  // Ids outside 0..kMaxPolicyId are treated as unknown names.
  const kpref::PolicyId id = kpref::QueryIDViaKnownStr(name);
  if (id < 0 || id > kpref::kMaxPolicyId) {
    DIAG_LOG(kLogError) << " unknown policy " << name;
    return RESULT_DIAGNOSTIC_INVALID_POLICY_NAME_OR_VALUE;
  }
  // A reset neither checks nor normalises the value; it is passed on as trimmed.
  if (!reset && !NormalizeValue(resolver->GetValueType(id), &value)) {
    DIAG_LOG(kLogError) << " invalid value for policy " << name;
    return RESULT_DIAGNOSTIC_INVALID_POLICY_NAME_OR_VALUE;
  }
  // The data that follows shows the store's outcome, so the updater's answer is not needed.
  updater->UpdatePolicy(ruv_str_convert::Utf8ToWide(name), ruv_str_convert::Utf8ToWide(value), 1);
  // The answer is the whole policy data, not only the changed policy.
  return CollectPolicyData(*task);
}

uint32_t CPolicyProvider::ResetAllPolicy(const std::shared_ptr<PolicyTask>& task) {
  kpref::IPolicyProvider* store = kpref::GetPolicyProvider();
  kpref::IPolicyUpdater* updater = store != nullptr ? store->GetPolicyUpdater() : nullptr;
  if (updater == nullptr) {
    DIAG_LOG(kLogError) << " policy updater unavailable";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  updater->ResetAllPolicies();
  return CollectPolicyData(*task);
}

void CPolicyProvider::PostStartSuccess(const std::string& /*js_call_id*/,
                                       const std::shared_ptr<StartTaskHeader>& header) {
  const std::shared_ptr<PolicyTask> task = header != nullptr ? FindTask(header->taskId) : nullptr;
  // An empty payload means the command answers later from the reload poll, so nothing is sent
  // here.
  if (task != nullptr && !task->payload.empty()) AnswerAndFinish(task);
}

void CPolicyProvider::AnswerAndFinish(const std::shared_ptr<PolicyTask>& task) {
  Json::Value data(Json::objectValue);
  data["context"] = task->context;
  data["taskId"] = Json::Value(static_cast<Json::UInt64>(task->taskId));
  data["taskType"] = TaskTypeName(task->taskType);
  data["msg_type"] = "update";
  data["payload"] = task->payload;
  Send(task->callId, data);
  // The finished report follows the data with the auto stop type. The entry is erased last, after
  // both sends; `task` stays alive through the caller's reference.
  Json::Value finished = MakeFinishedReport(task->taskId, task->context, kStopTypeAuto);
  Send(task->callId, finished);
  tasks_.erase(task->taskId);
}

void CPolicyProvider::StopDiagnostic(const WebMsgHeaderPtr& stop_message,
                                     const StopTask& stop_entry) {
  if (stop_message == nullptr) return;
  // The task is forgotten before anything is sent, so a pending reload poll finds no task and
  // ends. A forced stop gets no finished report.
  tasks_.erase(stop_entry.taskId);
  if (IsForcedStop(*stop_message)) return;
  Json::Value finished =
      MakeFinishedReport(stop_entry.taskId, stop_entry.context, StopTypeOf(*stop_message));
  Send(stop_message->jsCallId, finished);
}

uint32_t CPolicyProvider::Send(const std::string& js_call_id, Json::Value& message) {
  // Fails without calling the delegate when the message or the call id is empty; otherwise the
  // delegate's own answer decides.
  if (delegate == nullptr || message.empty() || js_call_id.empty() ||
      !delegate->OnProviderNotify(providerType(), js_call_id, message, 0)) {
    DIAG_LOG(kLogError) << " send failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  return 0;
}

}  // namespace diagnostic

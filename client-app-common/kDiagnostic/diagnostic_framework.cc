#include "diagnostic_framework.h"

#include <utility>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "idiagnostic_provider.h"
#include "json_text.h"
#include "messages/diag_msg_factory.h"
#include "ruv/app_context.h"
#include "tsl/time_strategy.h"

namespace diagnostic {
namespace {

constexpr char kSettingsSection[] = "KorvoChat";
constexpr char kMemlogFileSetting[] = "enable.memlog.file";
constexpr char kNative2JsDataPrefix[] = "window.korvoSdk.native2js({\"data\":";

// Fills "code" and "success" of an outgoing message from the code it is posted with.
void CompleteCode(int32_t code, Json::Value& message) {
  if (!message.isMember("code")) {
    message["code"] = code;
    message["success"] = code == 0;
    return;
  }
  if (code == 0) {
    message["success"] = true;
    return;
  }
  Json::Value& current = message["code"];
  if (current.isIntegral() && current.asLargestInt() != 0) {
    message["success"] = false;
    return;
  }
  if (!current.isIntegral()) DIAG_LOG(kLogError) << " response with code not number";
  current = code;
  message["success"] = false;
}

}  // namespace

DiagnosticFramework::DiagnosticFramework() : DiagnosticFramework(&tsl::time_strategy::now) {}

DiagnosticFramework::DiagnosticFramework(CallTooFrequentlyGuard::Clock clock) {
  ReadMemlogFileSetting();
  RegisterCommandHandlers(clock);
  InitPolicyObserver();
}

DiagnosticFramework::~DiagnosticFramework() {
  if (delayTimer_ != nullptr) delayTimer_->Cancel(nullptr);
  if (policyObserverAdded_) {
    if (kpref::IPolicyProvider* store = kpref::GetPolicyProvider()) {
      store->RemovePolicyObserver(this);
    }
  }
}

void DiagnosticFramework::ReadMemlogFileSetting() {
  Ruv::ITSLAppContext* context = Ruv::GetAppContext();
  if (context == nullptr) return;
  Ruv::CStringW value;
  context->GetKeyValue(ruv_str_convert::Utf8ToWide(kMemlogFileSetting), &value,
                       ruv_str_convert::Utf8ToWide(kSettingsSection));
  memlogFileEnabled_ = value == L"true";
}

void DiagnosticFramework::RegisterCommandHandlers(const CallTooFrequentlyGuard::Clock& clock) {
  enum Throttled : bool { kFree = false, kThrottled = true };
  const auto add = [this, &clock](const char* name, Handler handler, Throttled throttled) {
    Command& command = handlers_.emplace(name, Command{handler, std::nullopt}).first->second;
    if (throttled) command.throttle.emplace(clock);
  };
  add("StartDiagnostic", &DiagnosticFramework::OnStartDiagnostic, kFree);
  add("StopDiagnostic", &DiagnosticFramework::OnStopDiagnostic, kFree);
  add("GetBasicInfo", &DiagnosticFramework::OnGetBasicInfo, kFree);
  add("ExportMemoryLog", &DiagnosticFramework::OnExportMemoryLog, kThrottled);
  add("ShowCertViewer", &DiagnosticFramework::OnShowCertViewer, kThrottled);
  add("ExportCert", &DiagnosticFramework::OnExportCert, kThrottled);
  add("History", &DiagnosticFramework::OnHistory, kFree);
  add("LocalData", &DiagnosticFramework::OnLocalData, kFree);
  add("VisitHttp", &DiagnosticFramework::OnVisitHttp, kFree);
  add("SetAutosaveFile", &DiagnosticFramework::OnSetAutoSaveFile, kThrottled);
  add("OpenLogFolder", &DiagnosticFramework::OnOpenLogFolder, kThrottled);
  add("RefreshWebviewApp", &DiagnosticFramework::OnRefreshWebviewApp, kFree);
  add("CloseWebviewApp", &DiagnosticFramework::OnCloseWebviewApp, kFree);
  add("SetMemlogLevel", &DiagnosticFramework::OnSetMemlogLevel, kThrottled);
  add("CustomizeCmd", &DiagnosticFramework::OnCustomizeCommand, kFree);
  add("GetLoginedUrls", &DiagnosticFramework::OnGetLoginedUrls, kThrottled);
  add("ExportDiagnosticsData", &DiagnosticFramework::OnExportDataCommand, kThrottled);
}

CallTooFrequentlyGuard* DiagnosticFramework::Throttle(const std::string& function_name) {
  const auto it = handlers_.find(function_name);
  return it != handlers_.end() && it->second.throttle ? &*it->second.throttle : nullptr;
}

bool DiagnosticFramework::RegisterProvider(int32_t provider_type, IDiagnosticProvider* provider) {
  if (provider_type < kProviderTypeFirst || provider_type > kProviderTypeLast) {
    DIAG_LOG(kLogError) << " provider type unknown " << provider_type;
    return false;
  }
  if (provider == nullptr) {
    DIAG_LOG(kLogError) << " provider nullptr";
    return false;
  }
  if (!providers_.emplace(provider_type, provider).second) {
    DIAG_LOG(kLogError) << " provider already registered";
    return false;
  }
  return true;
}

void DiagnosticFramework::UnregisterProvider(int32_t provider_type) {
  for (auto it = runningTasks_.begin(); it != runningTasks_.end();) {
    if (it->second->provider->providerType() == provider_type) {
      it = runningTasks_.erase(it);
    } else {
      ++it;
    }
  }
  DropDelayedTasks(provider_type);
  providers_.erase(provider_type);
}

void DiagnosticFramework::OnWebMessageReceived(IUnifyWebViewInstance* /*inst*/,
                                               const Ruv::CStringW& message, bool* handled) {
  OnWebMessageRecieved(ruv_str_convert::WideToUtf8(message));
  if (handled != nullptr) *handled = true;
}

void DiagnosticFramework::OnWebMessageRecieved(const std::string& text) {
  if (closing_) return;
  std::string js_call_id;
  int32_t code = 0;
  WebMsgHeaderPtr message = JsonToDiagnosticInfo(text, &js_call_id, &code);
  if (message != nullptr) {
    const auto it = handlers_.find(message->functionName);
    if (it == handlers_.end()) {
      DIAG_LOG(kLogError) << ": Invalid "
                          << "functionName"
                          << " " << message->functionName;
      code = RESULT_DIAGNOSTIC_INVALID_FUNCTIONNAME;
    } else {
      code = static_cast<int32_t>((this->*(it->second.handler))(message));
    }
  }
  if (code != 0) AnswerError(message, js_call_id, code);
}

void DiagnosticFramework::AnswerError(const WebMsgHeaderPtr& message, const std::string& js_call_id,
                                      int32_t code) {
  Json::Value answer;
  if (message != nullptr) {
    if (!message->body->FormatReportJson(answer)) {
      DIAG_LOG(kLogError) << " FormatReportJson failed";
      return;
    }
    PostMessageToWebview(message->jsCallId, code, answer);
    return;
  }
  if (!js_call_id.empty()) PostMessageToWebview(js_call_id, code, answer);
}

IUnifyWebViewInstance* DiagnosticFramework::AttachedInstance() const {
  if (webviewInstanceId_.IsEmpty()) return nullptr;
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  return service != nullptr ? service->GetInstance(webviewInstanceId_) : nullptr;
}

bool DiagnosticFramework::PostMessageToWebview(const std::string& js_call_id, int32_t code,
                                               Json::Value& message) {
  IUnifyWebViewInstance* instance = AttachedInstance();
  if (instance == nullptr && diagnostic_page_ == nullptr) return false;
  message["jsCallId"] = js_call_id;
  CompleteCode(code, message);
  if (instance != nullptr) {
    // The compact form of {"data": message}, written around the message instead of copying
    // it into a wrapper object.
    std::string script = kNative2JsDataPrefix;
    script += host::WriteCompactJson(message);
    script += "})";
    instance->ExecuteScript(ruv_str_convert::Utf8ToWide(script));
  } else {
    diagnostic_page_->PostMessageToPage(
        ruv_str_convert::Utf8ToWide(host::WriteCompactJson(message)));
  }
  return true;
}

void DiagnosticFramework::PostNotification(Json::Value& message) {
  PostMessageToWebview(std::string(), 0, message);
}

void DiagnosticFramework::AttachWebview(const Ruv::CStringW& instance_id) {
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  if (service == nullptr) return;
  IUnifyWebViewInstance* instance = service->GetInstance(instance_id);
  if (instance == nullptr) return;
  webviewInstanceId_ = instance_id;
  instance->AddSink(this);
}

void DiagnosticFramework::DetachWebview(const Ruv::CStringW& instance_id) {
  const Ruv::CStringW id = instance_id.IsEmpty() ? webviewInstanceId_ : instance_id;
  webviewInstanceId_.clear();
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  if (service == nullptr) return;
  if (IUnifyWebViewInstance* instance = service->GetInstance(id)) instance->RemoveSink(this);
}

void DiagnosticFramework::InitPolicyObserver() {
  kpref::IPolicyProvider* store = kpref::GetPolicyProvider();
  if (store == nullptr) {
    DIAG_LOG(kLogError) << " GetPolicyProvider failed";
    return;
  }
  const std::set<kpref::PolicyId> observed = {kPolicyDataViewStatus, kPolicyTpStatEnable};
  policyObserverAdded_ = store->AddPolicyObserver(this, observed, 0, 0);
  OnPolicyUpdate(observed);
}

void DiagnosticFramework::OnPolicyUpdate(const std::set<kpref::PolicyId>& changed) {
  if (changed.count(kPolicyDataViewStatus) == 0 && changed.count(kPolicyTpStatEnable) == 0) {
    return;
  }
  bool value = false;
  dataViewStatus_ = {
      Ruv::QueryBooleanPolicyValueFromMemory(kPolicyDataViewStatus, &value, nullptr) && value,
      true};
  value = false;
  bool mandatory = false;
  const bool read = Ruv::QueryBooleanPolicyValueFromMemory(kPolicyTpStatEnable, &value, &mandatory);
  tpStatEnable_ = {read && value, true};
  tpStatMandatory_ = read && mandatory;

  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "settingChange";
  notification["dataViewStatus"] = dataViewStatus_.value;
  notification["tpStat_enable"] = tpStatEnable_.value;
  notification["tpStat_mandatory"] = tpStatMandatory_;
  PostNotification(notification);
}

void DiagnosticFramework::NotifyBeforeTerm() {
  closing_ = true;
  ForceStopDiagnostic();
  // A provider may unregister while it releases its resources.
  const auto providers = providers_;
  for (const auto& [type, provider] : providers) provider->OnBeforeTerm();
  DetachWebview(Ruv::CStringW());
}

void DiagnosticFramework::NotifyTestCert(const std::string& url) {
  DIAG_LOG(kLogInfo) << ": " << url;
  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "testCert";
  notification["url"] = url;
  PostNotification(notification);
}

void DiagnosticFramework::NotifyTestMeeting() {
  DIAG_LOG(kLogInfo) << " testMeeting";
  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "testMeeting";
  PostNotification(notification);
}

void DiagnosticFramework::NotifyPTLogined() {
  DIAG_LOG(kLogInfo) << " PTLogined";
  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "PTLogined";
  PostNotification(notification);
}

void DiagnosticFramework::NotifyOpenDataViewerTab() {
  DIAG_LOG(kLogInfo) << " dataViewer";
  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "dataViewer";
  PostNotification(notification);
}

void DiagnosticFramework::ClearHistory() {
  DIAG_LOG(kLogInfo) << " clear history";
  history_ = Json::Value(Json::objectValue);
  const auto providers = providers_;
  for (const auto& [type, provider] : providers) provider->OnClearHistory();
}

bool DiagnosticFramework::ShowExplorer(const Ruv::CStringW& path) {
  if (diagnostic_page_ != nullptr && diagnostic_page_->ShowFileExplorer(path)) return true;
  DIAG_LOG(kLogError) << " ShowFileExplorer failed";
  return false;
}

}  // namespace diagnostic

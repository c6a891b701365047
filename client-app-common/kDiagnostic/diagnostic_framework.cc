/*
 * Connects the host, the providers and the page. The constructor builds the page outlet, the
 * provider registry and the task table on shared pointers. The table reaches the registry and the
 * outlet only through lambdas that hold copies of those pointers. Each page text is converted to
 * UTF-8 and handed to the router with a fresh CommandContext. A provider's report goes to the task
 * table first and to the outlet only if no task takes it. NotifyBeforeTerm sets closing_, which
 * stops routing, then stops the tasks, tells each provider and detaches the web view.
 */
#include "diagnostic_framework.h"

#include <utility>

#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "idiagnostic_provider.h"

namespace diagnostic {

// Delegates to the clock constructor with the host's monotonic clock.
DiagnosticFramework::DiagnosticFramework() : DiagnosticFramework(&host::HostMonotonicNow) {}

// Members are built in header order, so outlet_ and providers_ exist before the lambdas below copy
// them, and switches_ binds to an outlet that already exists.
DiagnosticFramework::DiagnosticFramework(host::MonotonicClock clock)
    : outlet_(std::make_shared<PageOutlet>(&diagnostic_page_)),
      providers_(std::make_shared<ProviderRegistry>()),
      // The table's lookups own what they use, so it may briefly outlive the framework.
      tasks_(std::make_shared<TaskTable>(
          [providers = providers_](int32_t type) { return providers->Find(type); },
          [outlet = outlet_](const std::string& js_call_id, ResultCode code, Json::Value& message) {
            // The lambda returns whatever the outlet's Post returns, so the table sees whether the
            // page was reached.
            return outlet->Post(js_call_id, code, message);
          })),
      switches_(*outlet_),
      router_(std::move(clock)) {
  // This runs in the body, after every member is built, because it calls OnPolicyUpdate, which
  // reads switches_.
  InitPolicyObserver();
}

DiagnosticFramework::~DiagnosticFramework() {
  // The observer is removed only when AddPolicyObserver reported success; the provider is fetched
  // again because no pointer to it is kept.
  if (policyObserverAdded_) {
    if (kpref::IPolicyProvider* store = kpref::GetPolicyProvider()) {
      store->RemovePolicyObserver(this);
    }
  }
}

CommandContext DiagnosticFramework::MakeCommandContext() {
  // The context holds references to members, which are valid only while this framework lives.
  // Later work uses the weak pointer instead, and that pointer is empty unless a shared pointer
  // owns the framework.
  return {*outlet_, *tasks_, switches_, pt_, history_, weak_from_this()};
}

bool DiagnosticFramework::RegisterProvider(int32_t provider_type, IDiagnosticProvider* provider) {
  return providers_->Register(provider_type, provider);
}

void DiagnosticFramework::UnregisterProvider(int32_t provider_type) {
  // Tasks of this type are dropped first, while the registry still holds the provider.
  tasks_->DropProvider(provider_type);
  providers_->Unregister(provider_type);
}

bool DiagnosticFramework::OnProviderNotify(int32_t provider_type, const std::string& js_call_id,
                                           Json::Value& message, uint32_t code) {
  // A report from an unregistered type is refused and posts nothing.
  if (providers_->Find(provider_type) == nullptr) {
    DIAG_LOG(kLogError) << ": Invalid "
                        << "providerType"
                        << " " << provider_type;
    return false;
  }
  // Providers speak integers; inside the module a code is a ResultCode.
  const auto result = static_cast<ResultCode>(code);
  // When a task owns js_call_id, the table takes the report; otherwise the message goes straight
  // to the page.
  if (tasks_->TakeReport(js_call_id, message, result)) return true;
  return outlet_->Post(js_call_id, result, message);
}

void DiagnosticFramework::OnWebMessageReceived(IUnifyWebViewInstance* /*inst*/,
                                               const Ruv::CStringW& message, bool* handled) {
  // The message is marked handled whenever the flag pointer is given, even while closing.
  OnWebMessageRecieved(ruv_str_convert::WideToUtf8(message));
  if (handled != nullptr) *handled = true;
}

void DiagnosticFramework::OnWebMessageRecieved(const std::string& text) {
  // Once NotifyBeforeTerm has run, page messages are dropped without a reply.
  if (closing_) return;
  CommandContext ctx = MakeCommandContext();
  router_.Route(text, ctx);
}

void DiagnosticFramework::AttachWebview(const Ruv::CStringW& instance_id) {
  outlet_->Attach(instance_id, this);
}

void DiagnosticFramework::DetachWebview(const Ruv::CStringW& instance_id) {
  outlet_->Detach(instance_id, this);
}

void DiagnosticFramework::ForceStopDiagnostic() { tasks_->ForceStopAll(); }

void DiagnosticFramework::InitPolicyObserver() {
  kpref::IPolicyProvider* store = kpref::GetPolicyProvider();
  if (store == nullptr) {
    DIAG_LOG(kLogError) << " GetPolicyProvider failed";
    return;
  }
  const std::set<kpref::PolicyId> observed = {kpref::kPolicyDataViewStatus,
                                              kpref::kPolicyTpStatEnable};
  policyObserverAdded_ = store->AddPolicyObserver(this, observed, 0, 0);
  // Both ids are passed at once, so the switches start from the current policy values even when
  // adding the observer failed.
  OnPolicyUpdate(observed);
}

void DiagnosticFramework::OnPolicyUpdate(const std::set<kpref::PolicyId>& changed) {
  switches_.OnPolicyUpdate(changed);
}

void DiagnosticFramework::NotifyBeforeTerm() {
  closing_ = true;
  // closing_ is set first, so no command routed during the stop can start new work.
  ForceStopDiagnostic();
  // A provider may unregister while it releases its resources.
  for (const auto& [type, provider] : providers_->Snapshot()) provider->OnBeforeTerm();
  DetachWebview(Ruv::CStringW());
}

void DiagnosticFramework::NotifyTestCert(const std::string& url) {
  DIAG_LOG(kLogInfo) << ": " << url;
  Json::Value notification(Json::objectValue);
  // Every notification carries msg_type; only testCert adds a url.
  notification["msg_type"] = "testCert";
  notification["url"] = url;
  outlet_->Notify(notification);
}

void DiagnosticFramework::NotifyTestMeeting() {
  DIAG_LOG(kLogInfo) << " testMeeting";
  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "testMeeting";
  outlet_->Notify(notification);
}

void DiagnosticFramework::NotifyPTLogined() {
  DIAG_LOG(kLogInfo) << " PTLogined";
  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "PTLogined";
  outlet_->Notify(notification);
}

void DiagnosticFramework::NotifyOpenDataViewerTab() {
  DIAG_LOG(kLogInfo) << " dataViewer";
  Json::Value notification(Json::objectValue);
  notification["msg_type"] = "dataViewer";
  outlet_->Notify(notification);
}

void DiagnosticFramework::ClearHistory() {
  DIAG_LOG(kLogInfo) << " clear history";
  // The store is reset to an empty object before providers are told, so a provider that reads it
  // sees it empty.
  history_ = Json::Value(Json::objectValue);
  for (const auto& [type, provider] : providers_->Snapshot()) provider->OnClearHistory();
}

bool DiagnosticFramework::ShowExplorer(const Ruv::CStringW& path) {
  return outlet_->ShowExplorer(path);
}

}  // namespace diagnostic

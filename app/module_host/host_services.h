// HostServices: the composition root of korvo-diag. Its constructor makes and installs every
// Linux host service the module finds through the host runtime (task scheduler, memory log,
// settings, stores, message queue, web view, HTTP engine, network library, business units);
// its destructor uninstalls them in the reverse order. Each service is followed by the member
// that installs it, so the language keeps the two orders mirrored.
//
// Thread-safety: main thread only; the loop it owns is the main thread's loop.
#ifndef APP_HOST_SERVICES_H_
#define APP_HOST_SERVICES_H_

#include <functional>
#include <string>

#include "http/http_engine.h"
#include "http/request_lifecycle_log.h"
#include "http/web_service_diagnostic_module.h"
#include "loop/event_loop.h"
#include "message_queue_service.h"
#include "module_host/bridge_page.h"
#include "module_host/bridge_webview.h"
#include "module_host/scoped_install.h"
#include "modules/business_units.h"
#include "modules/knet_module.h"
#include "modules/pt_app_module.h"
#include "netdiag/net_diagnostic_library.h"
#include "stores/app_context_file.h"
#include "stores/device_management_file.h"
#include "stores/experiment_features_file.h"
#include "stores/memlog_settings.h"
#include "stores/policy_catalogue_store.h"
#include "system/event_data_folder.h"
#include "system/memory_log.h"
#include "system/net_event_record_folder.h"
#include "system/proc_process_snapshot.h"

namespace korvo_diag {

class HostServices {
 public:
  // What the services report to the one who runs the module; both are called on the loop.
  struct Hooks {
    std::function<void(const std::string& text)> on_page_message;  // a message for the page
    std::function<void()> on_http_reply;  // after an HTTP reply has reached its requester
  };

  // `home` exists. `verbose` copies the memory log to stderr.
  HostServices(const std::string& home, bool verbose, Hooks hooks);
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  host::linux_host::EventLoop& loop() { return loop_; }
  const host::linux_host::EventLoop& loop() const { return loop_; }
  const host::linux_host::HttpEngine& http() const { return http_; }
  host::linux_host::MemoryLog& log() { return log_; }
  host::MessageQueueService& message_queue() { return message_queue_; }
  BridgeWebView& webview() { return webview_; }
  BridgePage& page() { return page_; }

 private:
  const Hooks hooks_;
  host::linux_host::EventLoop loop_;
  ScopedStep version_;
  Installed<korvotask::ITaskScheduler> scheduler_installed_;
  host::linux_host::MemoryLog log_;
  Installed<tsl::IMemoryLog> log_installed_;
  host::linux_host::AppContextFile app_context_;
  Installed<Ruv::ITSLAppContext> app_context_installed_;
  host::linux_host::PolicyCatalogueStore policies_;
  Installed<kpref::IPolicyProvider> policies_installed_;
  host::linux_host::ExperimentFeaturesFile experiments_;
  Installed<ExperimentFramework::IExperimentMgr> experiments_installed_;
  host::linux_host::NetEventRecordFolder net_records_;
  host::linux_host::RequestLifecycleLog lifecycle_log_;
  // Every HTTP request of the host runs on it; it posts its replies to the loop.
  host::linux_host::HttpEngine http_;
  host::linux_host::WebServiceDiagnosticModule web_diagnostic_;
  host::linux_host::KNetModule knet_;
  host::MessageQueueService message_queue_;
  Installed<Ruv::IRuvMessageQueueService> message_queue_installed_;
  ScopedStep knet_registered_;
  ScopedStep web_diagnostic_registered_;
  BridgeWebView webview_;
  Installed<IUnifyWebViewService> webview_installed_;
  host::linux_host::MemlogSettings memlog_settings_;
  Installed<kstref::ISettingService> memlog_settings_installed_;
  host::linux_host::ProcProcessSnapshot processes_;
  Installed<Ruv::IProcessSnapshotSource> processes_installed_;
  host::linux_host::netdiag::NetDiagnosticLibrary netdiag_;
  Installed<INetDiagnosticLibrary> netdiag_installed_;
  // The stored memory-log settings apply now; the current ones are saved at the end.
  ScopedStep memlog_settings_applied_;
  // It watches the loop's fds and posts to its queue.
  host::linux_host::EventDataFolder events_;
  host::linux_host::DeviceManagementFile devices_;
  host::linux_host::BusinessUnits units_;
  ScopedStep device_unit_set_;
  ScopedStep telemetry_unit_set_;
  // It registers with the installed message queue.
  host::linux_host::PtAppModule pt_app_;
  BridgePage page_;
};

}  // namespace korvo_diag

#endif  // APP_HOST_SERVICES_H_

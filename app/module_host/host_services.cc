/*
 * Builds every host service the module reaches through the host runtime, each followed by the
 * member that installs, registers or sets it, so construction goes in the header's declaration
 * order and each installer sees a fully built service. Each ScopedStep is given one closure that
 * does a step and one that undoes it. The HTTP engine, web view and event-data folder reach the
 * main thread only through loop_, by posting closures or watching fds, so their callbacks run on
 * the loop. HTTP completions are recorded in lifecycle_log_ and then reported through
 * hooks_.on_http_reply. Page messages from webview_ and page_ both go to hooks_.on_page_message.
 */
#include "module_host/host_services.h"

#include <cstdio>
#include <utility>

#include "experiment/experiment_mgr.h"
#include "ruv/client_version.h"

namespace korvo_diag {
namespace {

// webview_ and page_ are both given this id, so they name the same page.
constexpr wchar_t kWebviewId[] = L"korvo-diag.page";

// Runs inside log_installed_'s initializer, so the verbosity is set before host::InstallMemoryLog
// receives the log; it returns the log as its tsl::IMemoryLog interface.
tsl::IMemoryLog* WithVerbosity(host::linux_host::MemoryLog* log, bool verbose) {
  log->SetVerbose(verbose);
  return log;
}

// A failed registration is only printed; construction goes on, and the module stays unregistered.
void Register(host::MessageQueueService* queue, Ruv::IRuvMessageQueueClient* module,
              const char* what) {
  if (!queue->RegisterModule(module)) {
    fprintf(stderr, "korvo-diag: the %s module could not be registered\n", what);
  }
}

}  // namespace

// Members are built in their declaration order in the header, which this list follows, so each
// lambda's captured members exist before it can be called; loop_ is declared before every service
// that posts to it or watches fds through it.
HostServices::HostServices(const std::string& home, bool verbose, Hooks hooks)
    : hooks_(std::move(hooks)),
      version_(
          [] { host::SetCurrentVersion(ruv_str_convert::Utf8ToWide(Ruv::kClientBuildVersion)); },
          [] { host::SetCurrentVersion(Ruv::CStringW()); }),
      scheduler_installed_(host::InstallTaskScheduler, &loop_),
      log_(home),
      log_installed_(host::InstallMemoryLog, WithVerbosity(&log_, verbose)),
      app_context_(home),
      app_context_installed_(host::InstallAppContext, &app_context_),
      policies_(home),
      policies_installed_(host::InstallPolicyProvider, &policies_),
      experiments_(home),
      experiments_installed_(host::InstallExperimentMgr, &experiments_),
      net_records_(home),
      http_([this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); },
            [this](const host::linux_host::HttpEngine::Request& request,
                   const host::linux_host::HttpEngine::Response& response) {
              // Every completed request, failed or not, is recorded with its URL, method, status,
              // error text, start time and duration.
              lifecycle_log_.Record({request.url, request.MethodName(), response.http_status,
                                     response.error_text, response.started_at, response.duration});
              // After the reply this completion leads to has reached the page.
              loop_.PostClosure([this] { hooks_.on_http_reply(); });
            },
            [this] { return host::linux_host::ProxySetting::Read(&app_context_); }),
      web_diagnostic_({&http_, &app_context_, &log_}),
      knet_(&net_records_, &lifecycle_log_),
      message_queue_installed_(host::InstallMessageQueueService, &message_queue_),
      knet_registered_([this] { Register(&message_queue_, &knet_, "network"); },
                       [this] { message_queue_.UnregisterModule(kNet::kNetModuleId); }),
      web_diagnostic_registered_(
          [this] { Register(&message_queue_, &web_diagnostic_, "web-service"); },
          [this] { message_queue_.UnregisterModule(kWebServiceModuleId); }),
      webview_(
          kWebviewId, [this](const std::string& text) { hooks_.on_page_message(text); },
          [this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); }),
      webview_installed_(host::InstallUnifyWebViewService, &webview_),
      memlog_settings_(&app_context_, &log_),
      memlog_settings_installed_(host::InstallSettingService, &memlog_settings_),
      processes_installed_(host::InstallProcessSnapshotSource, &processes_),
      netdiag_installed_(host::InstallNetDiagnosticLibrary, &netdiag_),
      memlog_settings_applied_([this] { memlog_settings_.ApplyStored(); },
                               [this] { memlog_settings_.SaveNow(); }),
      events_(
          home,
          [this](int fd, std::function<void()> on_readable) {
            // events_ has its fds watched on the main loop; the second closure stops the watch.
            loop_.WatchReadable(fd, std::move(on_readable));
          },
          [this](int fd) { loop_.StopWatching(fd); }),
      devices_(home),
      device_unit_set_(
          [this] {
            // The cast hands units_ the IDeviceManagementService interface of devices_.
            units_.SetObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject,
                             static_cast<kdm::IDeviceManagementService*>(&devices_));
          },
          [this] {
            // Null clears the slot, so once this step is undone units_ holds no pointer to
            // devices_.
            units_.SetObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject, nullptr);
          }),
      telemetry_unit_set_(
          [this] {
            // events_ fills the telemetry agent slot of units_ through its ITelemetryAgent
            // interface.
            units_.SetObject(ns_korvo_telemetry::kTelemetryUnit,
                             ns_korvo_telemetry::kTelemetryAgentObject,
                             static_cast<ns_korvo_telemetry::ITelemetryAgent*>(&events_));
          },
          [this] {
            units_.SetObject(ns_korvo_telemetry::kTelemetryUnit,
                             ns_korvo_telemetry::kTelemetryAgentObject, nullptr);
          }),
      pt_app_(
          home, &log_, &http_, [this] { memlog_settings_.SaveNow(); }, &units_),
      page_(kWebviewId, [this](const std::string& text) { hooks_.on_page_message(text); }) {}

}  // namespace korvo_diag

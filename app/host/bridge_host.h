// BridgeHost: the bridge mode of korvo-diag. Installs the Linux host services, starts the
// module, feeds it the page texts and host actions read from stdin, writes every message for
// the page as one line on stdout, and ends the module once the input is done: at "!quit", or
// at the end of input when every leaf task the input started has ended and no HTTP request or
// io-runner work is in flight, or the time-out passed. Given a page channel (serve mode), the
// page texts come from and the messages go to it instead, and the host runs until a signal.
//
// Thread-safety: main thread only; it runs the main thread's event loop.
#ifndef APP_BRIDGE_HOST_H_
#define APP_BRIDGE_HOST_H_

#include <map>
#include <memory>
#include <string>

#include "bridge/leaf_task_tracker.h"
#include "bridge/line_reader.h"
#include "cli/bridge_options.h"
#include "host/bridge_page.h"
#include "host/bridge_webview.h"
#include "host/module_library.h"
#include "host/page_channel.h"
#include "host/refusal_report.h"
#include "host/signal_watch.h"
#include "http/http_engine.h"
#include "http/request_lifecycle_log.h"
#include "http/web_service_diagnostic_module.h"
#include "idiagnostic_delegate.h"
#include "loop/event_loop.h"
#include "message_queue_service.h"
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

class BridgeHost {
 public:
  // `home` exists; `module` is loaded but not started. `signals` (may be null) ends the run as
  // "!quit" does. `channel`, when given, carries the page in place of stdin and stdout. Neither
  // is owned; both outlive this.
  BridgeHost(const BridgeOptions& options, const std::string& home,
             std::unique_ptr<ModuleLibrary> module, SignalWatch* signals,
             PageChannel* channel = nullptr);
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  // Exit status when the end-of-input wait gave up with work still running.
  static constexpr int kExitGaveUp = 3;

  // Runs until the input is done. The exit status: 0, 1 when the module cannot start,
  // kExitGaveUp, or 128 + the signal's number when a signal ended the run.
  int Run();

 private:
  using Action = void (BridgeHost::*)(const std::string& argument);

  bool StartModule();
  void StopModule();
  void InstallServices();
  void UninstallServices();

  void OnInputReadable();
  // Handles the buffered lines until the input pauses, quits or ends.
  void ProcessInput();
  void HandleLine(const std::string& line);
  void HandleAction(const std::string& action);
  void DeliverPageText(const std::string& text);
  PageChannel::Host ChannelHost();
  void OnEndOfInput();
  // Replies the input is still owed: leaf tasks, HTTP requests and io-runner work in flight.
  bool WorkPending() const;
  void QuitWhenDone();
  // Quits once no work is pending, looked at twice in a row.
  void WatchPendingWork();
  void OnPageMessage(const std::string& text);
  void OnSignal();

  void Sleep(const std::string& milliseconds);
  void ClearHistory(const std::string& argument);
  void NotifyTestCert(const std::string& url);
  void NotifyTestMeeting(const std::string& argument);
  void NotifyPTLogined(const std::string& argument);
  void NotifyOpenDataViewerTab(const std::string& argument);
  void Quit(const std::string& argument);

  const BridgeOptions options_;
  // First, so it is unloaded last: the loop below may still hold the module's tasks.
  const std::unique_ptr<ModuleLibrary> module_;
  host::linux_host::EventLoop loop_;
  host::linux_host::MemoryLog log_;
  host::linux_host::AppContextFile app_context_;
  host::linux_host::PolicyCatalogueStore policies_;
  host::linux_host::ExperimentFeaturesFile experiments_;
  host::linux_host::MemlogSettings memlog_settings_;
  host::linux_host::ProcProcessSnapshot processes_;
  host::linux_host::NetEventRecordFolder net_records_;
  host::linux_host::RequestLifecycleLog lifecycle_log_;
  // After the loop, settings and log it uses; every HTTP request of the host runs on it.
  host::linux_host::HttpEngine http_;
  host::linux_host::WebServiceDiagnosticModule web_diagnostic_;
  host::linux_host::KNetModule knet_;
  host::linux_host::DeviceManagementFile devices_;
  host::linux_host::BusinessUnits units_;
  host::linux_host::netdiag::NetDiagnosticLibrary netdiag_;
  const std::string home_;
  // Lives while the services are installed: it watches the loop's fds and posts to its queue.
  std::unique_ptr<host::linux_host::EventDataFolder> events_;
  // Made once the message queue is installed (it registers there); gone before the loop.
  std::unique_ptr<host::linux_host::PtAppModule> pt_app_;
  host::MessageQueueService message_queue_;
  BridgeWebView webview_;
  BridgePage page_;
  LeafTaskTracker tracker_;
  LineReader input_;
  RefusalReport refusals_;
  SignalWatch* const signals_;
  const std::map<std::string, Action> actions_;
  PageChannel* const channel_;

  Ruv::IRuvMessageQueueClient* client_ = nullptr;        // owned by the module
  diagnostic::IDiagnosticDelegate* delegate_ = nullptr;  // owned by client_
  bool paused_ = false;
  bool quitting_ = false;
  bool input_done_ = false;
  int exit_code_ = 0;
  int ended_by_signal_ = 0;
};

}  // namespace korvo_diag

#endif  // APP_BRIDGE_HOST_H_

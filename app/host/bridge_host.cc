/*
 * Runs korvo-diag's bridge mode. Run installs the host services into their global slots, starts
 * the module, and then drives one event loop. Lines from stdin, or texts from a page channel, go
 * either to the action table (lines starting with '!') or to the web view's sinks. Each message
 * for the page goes to stdout or the channel. Teardown runs in the reverse order of setup. The
 * flags paused_, quitting_ and input_done_ are shared across callbacks. They decide whether
 * buffered input is handled and when the loop may quit once the input has ended.
 */
#include "host/bridge_host.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "experiment/experiment_mgr.h"
#include "ruv/client_version.h"

namespace korvo_diag {
namespace {

constexpr wchar_t kWebviewId[] = L"korvo-diag.page";
constexpr char kBlanks[] = " \t\r\v\f";
// Work on the io runner tells nobody when it ends, so the end-of-input wait looks this often.
constexpr std::chrono::milliseconds kPendingWorkPoll(20);

// Cuts blanks from both ends and returns empty when the text is only blanks. Example: "  5 \t"
// gives first 2 and last non-blank 2, so substr(2, 1) is "5".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

// Members are built in declaration order, so the loop, settings and log exist before http_
// captures them. The action table maps the word after '!' to a member that takes the trimmed rest
// of the line.
BridgeHost::BridgeHost(const BridgeOptions& options, const std::string& home,
                       std::unique_ptr<ModuleLibrary> module, SignalWatch* signals,
                       PageChannel* channel)
    : options_(options),
      module_(std::move(module)),
      log_(home),
      app_context_(home),
      policies_(home),
      experiments_(home),
      memlog_settings_(&app_context_, &log_),
      net_records_(home),
      http_([this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); },
            [this](const host::linux_host::HttpEngine::Request& request,
                   const host::linux_host::HttpEngine::Response& response) {
              // Every finished request is logged with its timing before the quit check is queued.
              lifecycle_log_.Record({request.url, request.MethodName(), response.http_status,
                                     response.error_text, response.started_at_ms,
                                     response.duration_ms});
              // After the reply this completion leads to has reached the page.
              loop_.PostClosure([this] { QuitWhenDone(); });
            },
            [this] { return host::linux_host::ProxySetting::Read(&app_context_); }),
      web_diagnostic_({&http_, &app_context_, &log_}),
      knet_(&net_records_, &lifecycle_log_),
      devices_(home),
      home_(home),
      webview_(
          kWebviewId, [this](const std::string& text) { OnPageMessage(text); },
          [this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); }),
      page_(kWebviewId, [this](const std::string& text) { OnPageMessage(text); }),
      input_(STDIN_FILENO),
      refusals_(options.quiet ? nullptr : stderr),
      signals_(signals),
      actions_({{"sleep", &BridgeHost::Sleep},
                {"clearHistory", &BridgeHost::ClearHistory},
                {"notifyTestCert", &BridgeHost::NotifyTestCert},
                {"notifyTestMeeting", &BridgeHost::NotifyTestMeeting},
                {"notifyPTLogined", &BridgeHost::NotifyPTLogined},
                {"notifyOpenDataViewerTab", &BridgeHost::NotifyOpenDataViewerTab},
                {"quit", &BridgeHost::Quit}}),
      channel_(channel) {
  log_.SetVerbose(options.verbose);
}

// The order matters: services first, because the module uses them when it starts. The loop then
// runs, and teardown goes in reverse. If starting the module or the channel fails, everything set
// up so far is undone and the status is 1.
int BridgeHost::Run() {
  InstallServices();
  if (!StartModule()) {
    UninstallServices();
    return 1;
  }
  const int signal_fd = signals_ != nullptr ? signals_->fd() : -1;
  if (signal_fd >= 0) loop_.WatchReadable(signal_fd, [this] { OnSignal(); });
  if (channel_ == nullptr) {
    // Without a channel the page is on stdin. With a channel, stdin is not watched, and the run
    // ends only by a signal or "!quit".
    loop_.WatchReadable(STDIN_FILENO, [this] { OnInputReadable(); });
  } else if (!channel_->Start(ChannelHost())) {
    if (signal_fd >= 0) loop_.StopWatching(signal_fd);
    StopModule();
    UninstallServices();
    return 1;
  }
  loop_.Run();
  if (channel_ == nullptr) loop_.StopWatching(STDIN_FILENO);
  if (signal_fd >= 0) loop_.StopWatching(signal_fd);
  StopModule();
  if (channel_ != nullptr) channel_->Stop();
  UninstallServices();
  // A signal wins over exit_code_. For example, signal 15 gives 143. Otherwise the status is 0, or
  // kExitGaveUp after a time-out.
  return ended_by_signal_ != 0 ? 128 + ended_by_signal_ : exit_code_;
}

bool BridgeHost::StartModule() {
  // A null client returns without StopModule, because there is nothing to stop yet.
  client_ = module_->InitModule();
  if (client_ == nullptr) {
    fprintf(stderr, "korvo-diag: the module did not start (InitModule returned null)\n");
    return false;
  }
  // A failed registration only warns; the module keeps running.
  if (!message_queue_.RegisterModule(client_)) {
    fprintf(stderr, "korvo-diag: the module could not be registered with the message queue\n");
  }
  // QueryInterface hands back a pointer to a shared_ptr holder. Both the holder and what it holds
  // must be non-null. delegate_ only borrows the object.
  auto* holder = static_cast<std::shared_ptr<diagnostic::IDiagnosticDelegate>*>(
      client_->QueryInterface(kDiagnosticDelegateClassId));
  if (holder == nullptr || *holder == nullptr) {
    fprintf(stderr, "korvo-diag: the module offers no diagnostic delegate\n");
    // The module did start, so it is stopped before reporting failure. Run then uninstalls the
    // services.
    StopModule();
    return false;
  }
  delegate_ = holder->get();
  // The page is set and the web view attached before kNotifyAfterInit, so the module finds both
  // when it is told it is up.
  delegate_->diagnostic_page_ = &page_;
  delegate_->AttachWebview(webview_.GetInstanceId());
  client_->HandleNotification(Ruv::kNotifyAfterInit);
  return true;
}

void BridgeHost::StopModule() {
  // Needs a started client_. Run calls this only after StartModule succeeded.
  client_->HandleNotification(Ruv::kNotifyBeforeTerm);
  if (const char* name = client_->GetModuleName()) message_queue_.UnregisterModule(name);
  module_->TermModule(client_);
  client_ = nullptr;
  delegate_ = nullptr;
}

void BridgeHost::InstallServices() {
  // The version is set first and cleared last, so it surrounds every other service.
  host::SetCurrentVersion(ruv_str_convert::Utf8ToWide(Ruv::kClientBuildVersion));
  host::InstallTaskScheduler(&loop_);
  host::InstallMemoryLog(&log_);
  host::InstallAppContext(&app_context_);
  host::InstallPolicyProvider(&policies_);
  host::InstallExperimentMgr(&experiments_);
  host::InstallMessageQueueService(&message_queue_);
  // knet_ and web_diagnostic_ are registered only after the queue service is installed.
  if (!message_queue_.RegisterModule(&knet_)) {
    fprintf(stderr, "korvo-diag: the network module could not be registered\n");
  }
  if (!message_queue_.RegisterModule(&web_diagnostic_)) {
    fprintf(stderr, "korvo-diag: the web-service module could not be registered\n");
  }
  host::InstallUnifyWebViewService(&webview_);
  host::InstallSettingService(&memlog_settings_);
  host::InstallProcessSnapshotSource(&processes_);
  host::InstallNetDiagnosticLibrary(&netdiag_);
  // Stored memlog settings are applied only once the setting service is in place.
  memlog_settings_.ApplyStored();
  // The event folder watches its fds through the loop, so it must be gone before the loop stops
  // being used.
  events_ = std::make_unique<host::linux_host::EventDataFolder>(
      home_,
      [this](int fd, std::function<void()> on_readable) {
        loop_.WatchReadable(fd, std::move(on_readable));
      },
      [this](int fd) { loop_.StopWatching(fd); });
  units_.SetObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject,
                   static_cast<kdm::IDeviceManagementService*>(&devices_));
  units_.SetObject(ns_korvo_telemetry::kTelemetryUnit, ns_korvo_telemetry::kTelemetryAgentObject,
                   static_cast<ns_korvo_telemetry::ITelemetryAgent*>(events_.get()));
  // Built last: it uses the HTTP engine, the log and the business units set just above.
  pt_app_ = std::make_unique<host::linux_host::PtAppModule>(
      home_, &log_, &http_, [this] { memlog_settings_.SaveNow(); }, &units_);
}

void BridgeHost::UninstallServices() {
  // Roughly the reverse of InstallServices. The units stop pointing at events_ before events_ is
  // destroyed. Settings are saved while the setting service is still installed.
  pt_app_.reset();
  units_.SetObject(ns_korvo_telemetry::kTelemetryUnit, ns_korvo_telemetry::kTelemetryAgentObject,
                   nullptr);
  units_.SetObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject, nullptr);
  events_.reset();
  memlog_settings_.SaveNow();
  host::InstallNetDiagnosticLibrary(nullptr);
  host::InstallProcessSnapshotSource(nullptr);
  host::InstallSettingService(nullptr);
  host::InstallUnifyWebViewService(nullptr);
  message_queue_.UnregisterModule(kNet::kNetModuleId);
  message_queue_.UnregisterModule(kWebServiceModuleId);
  host::InstallMessageQueueService(nullptr);
  host::InstallExperimentMgr(nullptr);
  host::InstallPolicyProvider(nullptr);
  host::InstallAppContext(nullptr);
  host::InstallMemoryLog(nullptr);
  host::InstallTaskScheduler(nullptr);
  host::SetCurrentVersion(Ruv::CStringW());
}

void BridgeHost::OnInputReadable() {
  // A failed read stops the watch. The lines already buffered are still handled, and that can lead
  // to the end of input.
  if (!input_.Read()) loop_.StopWatching(STDIN_FILENO);
  ProcessInput();
}

void BridgeHost::ProcessInput() {
  // "!sleep" and "!quit" stop the loop mid-buffer. The lines left over wait in input_ for
  // ProcessInput to run again.
  while (!paused_ && !quitting_) {
    const std::optional<std::string> line = input_.NextLine();
    if (!line) break;
    HandleLine(*line);
  }
  // The end of input counts only when nothing paused or quit the handling.
  if (!paused_ && !quitting_ && input_.Exhausted()) OnEndOfInput();
}

void BridgeHost::HandleLine(const std::string& line) {
  const size_t first = line.find_first_not_of(kBlanks);
  // Leading blanks are allowed before '!'. For example, "  !quit" runs the action "quit".
  if (first != std::string::npos && line[first] == '!') {
    HandleAction(line.substr(first + 1));
    return;
  }
  // Only a truly empty line is dropped. Any other line, blanks included, is passed to the page as
  // is.
  if (line.empty()) return;
  DeliverPageText(line);
}

void BridgeHost::DeliverPageText(const std::string& text) {
  // The tracker and the refusal report see the text before the module can answer it.
  tracker_.OnPageText(text);
  refusals_.OnPageText(text);
  if (!webview_.DeliverPageText(ruv_str_convert::Utf8ToWide(text))) {
    fprintf(stderr, "korvo-diag: no page sink took the page text\n");
  }
}

PageChannel::Host BridgeHost::ChannelHost() {
  // Texts from the channel reach the same path as stdin lines, and work the channel posts runs on
  // this loop.
  return {[this](const std::string& text) { DeliverPageText(text); },
          [this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); }};
}

void BridgeHost::HandleAction(const std::string& action) {
  // For example, "sleep  250 " splits into name "sleep" and argument "250". A name alone gets an
  // empty argument.
  const size_t name_end = action.find_first_of(kBlanks);
  const std::string name = action.substr(0, name_end);
  const std::string argument =
      name_end == std::string::npos ? std::string() : Trim(action.substr(name_end));
  const auto it = actions_.find(name);
  if (it == actions_.end()) {
    fprintf(stderr, "korvo-diag: unknown action !%s\n", name.c_str());
    return;
  }
  (this->*(it->second))(argument);
}

void BridgeHost::OnEndOfInput() {
  // Runs once, however many reads see the end.
  if (input_done_) return;
  input_done_ = true;
  // With nothing in flight the run ends at once. Otherwise polling starts, along with a time-out
  // that reports what is still running and quits with kExitGaveUp.
  if (!WorkPending()) {
    loop_.Quit();
    return;
  }
  WatchPendingWork();
  loop_.PostClosure(
      [this] {
        std::string ids;
        for (uint64_t id : tracker_.Running())
          ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        fprintf(stderr,
                "korvo-diag: gave up after %lld s waiting for tasks [%s], %zu HTTP requests and "
                "%zu io tasks\n",
                static_cast<long long>(options_.timeout.count()), ids.c_str(), http_.Pending(),
                loop_.PendingIoTasks());
        exit_code_ = kExitGaveUp;
        loop_.Quit();
      },
      options_.timeout);
}

bool BridgeHost::WorkPending() const {
  // Pending while the tracker has leaf tasks not ended, HTTP requests are open, or io-runner tasks
  // are queued.
  return !tracker_.AllEnded() || http_.Pending() > 0 || loop_.PendingIoTasks() > 0;
}

void BridgeHost::WatchPendingWork() {
  loop_.PostClosure(
      [this] {
        // Still busy: look again in kPendingWorkPoll (20 ms).
        if (WorkPending()) {
          WatchPendingWork();
          return;
        }
        // What the last piece of work queued for the loop runs before the second look.
        loop_.PostClosure([this] {
          // Busy again on the second look: go back to 20 ms polling instead of quitting.
          if (WorkPending()) {
            WatchPendingWork();
          } else {
            loop_.Quit();
          }
        });
      },
      kPendingWorkPoll);
}

void BridgeHost::QuitWhenDone() {
  // Called after each page message and each finished HTTP request, so the run can end before the
  // next poll.
  if (input_done_ && !WorkPending()) loop_.Quit();
}

void BridgeHost::OnPageMessage(const std::string& text) {
  if (channel_ != nullptr) {
    channel_->Send(text);
  } else {
    // One message per line, flushed at once so a reader on the pipe sees it without waiting.
    fwrite(text.data(), 1, text.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
  }
  tracker_.OnModuleText(text);
  refusals_.OnModuleText(text);
  QuitWhenDone();
}

void BridgeHost::OnSignal() {
  const int signal_number = signals_->Take();
  // Take returning 0 means there was nothing to take, so the wakeup is ignored.
  if (signal_number == 0) return;
  fprintf(stderr, "korvo-diag: signal %d, ending the module\n", signal_number);
  // Kept for the 128 + signal exit status. Quit also sets quitting_, so no more input is handled.
  ended_by_signal_ = signal_number;
  Quit({});
}

void BridgeHost::Sleep(const std::string& milliseconds) {
  // Only 1 to 9 digits are accepted. The largest value, 999999999 ms, fits in the long that
  // std::stol returns.
  if (milliseconds.empty() || milliseconds.find_first_not_of("0123456789") != std::string::npos ||
      milliseconds.size() > 9) {
    fprintf(stderr, "korvo-diag: !sleep needs a whole number of milliseconds\n");
    return;
  }
  // Stops reading and handling. After the delay, the watch is restored unless stdin has ended, and
  // the lines buffered meanwhile are handled.
  paused_ = true;
  loop_.StopWatching(STDIN_FILENO);
  loop_.PostClosure(
      [this] {
        paused_ = false;
        if (!input_.ended()) loop_.WatchReadable(STDIN_FILENO, [this] { OnInputReadable(); });
        ProcessInput();
      },
      std::chrono::milliseconds(std::stol(milliseconds)));
}

// delegate_ is set by StartModule, which succeeds before any input is read.
void BridgeHost::ClearHistory(const std::string& /*argument*/) { delegate_->ClearHistory(); }

void BridgeHost::NotifyTestCert(const std::string& url) { delegate_->NotifyTestCert(url); }

void BridgeHost::NotifyTestMeeting(const std::string& /*argument*/) {
  delegate_->NotifyTestMeeting();
}

void BridgeHost::NotifyPTLogined(const std::string& /*argument*/) { delegate_->NotifyPTLogined(); }

void BridgeHost::NotifyOpenDataViewerTab(const std::string& /*argument*/) {
  delegate_->NotifyOpenDataViewerTab();
}

void BridgeHost::Quit(const std::string& /*argument*/) {
  // quitting_ stops ProcessInput before the loop returns to Run for teardown.
  quitting_ = true;
  loop_.Quit();
}

}  // namespace korvo_diag

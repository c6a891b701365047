// ModuleHost: runs the module over a page channel, in both modes of korvo-diag. It starts the
// module on the host services, hands it the page texts the channel delivers, sends every
// message for the page to the channel and runs the host actions. It ends the module at
// "!quit" or a signal, or once the input has ended and every leaf task the input started has
// ended with no HTTP request or io-runner work in flight, or the time-out passed.
//
// Thread-safety: main thread only; it runs the main thread's event loop.
#ifndef APP_MODULE_HOST_H_
#define APP_MODULE_HOST_H_

#include <map>
#include <memory>
#include <string>

#include "channel/page_channel.h"
#include "idiagnostic_delegate.h"
#include "module_host/host_services.h"
#include "module_host/leaf_task_tracker.h"
#include "module_host/module_host_options.h"
#include "module_host/module_library.h"
#include "module_host/refusal_report.h"
#include "module_host/signal_watch.h"

namespace korvo_diag {

class ModuleHost {
 public:
  // `home` exists; `module` is loaded but not started. `signals` (may be null) ends the run as
  // "!quit" does. `channel` carries the page. Neither is owned; both outlive this.
  ModuleHost(const ModuleHostOptions& options, const std::string& home,
             std::unique_ptr<ModuleLibrary> module, SignalWatch* signals, PageChannel* channel);
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // Exit status when the end-of-input wait gave up with work still running.
  static constexpr int kExitGaveUp = 3;

  // Runs until the input is done. The exit status: 0, 1 when the module or the channel cannot
  // start, kExitGaveUp, or 128 + the signal's number when a signal ended the run.
  int Run();

 private:
  using Action = void (ModuleHost::*)(const std::string& argument);

  bool StartModule();
  void StopModule();

  void DeliverPageText(const std::string& text);
  bool RunAction(const std::string& name, const std::string& argument);
  PageChannel::Host ChannelHost();
  void OnEndOfInput();
  // Replies the input is still owed: leaf tasks, HTTP requests and io-runner work in flight.
  bool WorkPending() const;
  void QuitWhenDone();
  // Quits once no work is pending, looked at twice in a row.
  void WatchPendingWork();
  void OnPageMessage(const std::string& text);
  void OnSignal();

  void ClearHistory(const std::string& argument);
  void NotifyTestCert(const std::string& url);
  void NotifyTestMeeting(const std::string& argument);
  void NotifyPTLogined(const std::string& argument);
  void NotifyOpenDataViewerTab(const std::string& argument);
  void Quit(const std::string& argument);

  const ModuleHostOptions options_;
  // First, so it is unloaded last: the services' loop may still hold the module's tasks.
  const std::unique_ptr<ModuleLibrary> module_;
  HostServices services_;
  LeafTaskTracker tracker_;
  uint64_t errors_seen_ = 0;  // the memory log's error count the refusals have seen
  RefusalReport refusals_;
  SignalWatch* const signals_;
  const std::map<std::string, Action> actions_;
  PageChannel* const channel_;

  Ruv::IRuvMessageQueueClient* client_ = nullptr;        // owned by the module
  diagnostic::IDiagnosticDelegate* delegate_ = nullptr;  // owned by client_
  bool quitting_ = false;
  bool input_done_ = false;
  int exit_code_ = 0;
  int ended_by_signal_ = 0;
};

}  // namespace korvo_diag

#endif  // APP_MODULE_HOST_H_

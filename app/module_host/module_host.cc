/*
 * Run starts the module, watches the signal fd, starts the page channel with ChannelHost's
 * callbacks and runs the loop until something quits it. After the loop it drains the io runner,
 * stops the module and stops the channel. Page texts come in through DeliverPageText, RunAction
 * and OnEndOfInput. Module messages come back through the services' hook into OnPageMessage, which
 * forwards each one to the channel and feeds the tracker and the refusal report. The loop quits on
 * "!quit", a signal, the time-out, or once input has ended and WorkPending is false. input_done_,
 * quitting_, exit_code_ and ended_by_signal_ are shared by these paths and decide the exit status.
 */
#include "module_host/module_host.h"

#include <cstdio>
#include <utility>

#include "module_host/printable_text.h"

namespace korvo_diag {
namespace {

// Work on the io runner tells nobody when it ends, so the end-of-input wait looks this often.
constexpr std::chrono::milliseconds kPendingWorkPoll(20);

// An export is one page text (at most 4 MiB), written in milliseconds on a local disk; a disk
// that takes longer is stuck, and 5 s stays well inside the 10 s that process supervisors
// commonly grant after SIGTERM before they kill.
constexpr std::chrono::seconds kIoDrainBound(5);

// Lets the io runner finish the file work the module has accepted before the module, at its
// end, drops its tasks; says what could not be finished.
void FinishAcceptedIoWork(host::linux_host::EventLoop& loop) {
  // Waits at most kIoDrainBound and returns how many io tasks were still left.
  const size_t left = loop.DrainIoRunner(kIoDrainBound);
  if (left == 0) return;
  fprintf(stderr, "korvo-diag: shutdown left %zu io tasks unfinished after %lld s\n", left,
          static_cast<long long>(kIoDrainBound.count()));
}

}  // namespace

// module_ is declared before services_, so it is built first and destroyed after the services and
// their loop. The hooks capture this and reach channel_, tracker_ and refusals_, which are built
// later; nothing here runs the loop, so no hook fires before they exist.
ModuleHost::ModuleHost(const ModuleHostOptions& options, const std::string& home,
                       std::unique_ptr<ModuleLibrary> module, SignalWatch* signals,
                       PageChannel* channel)
    : options_(options),
      module_(std::move(module)),
      services_(
          home, options.verbose,
          {[this](const std::string& text) { OnPageMessage(text); }, [this] { QuitWhenDone(); }}),
      refusals_(options.quiet ? nullptr : stderr,
                [this] { return services_.log().ErrorLoggedSince(&errors_seen_); }),
      signals_(signals),
      actions_({{"clearHistory", &ModuleHost::ClearHistory},
                {"notifyTestCert", &ModuleHost::NotifyTestCert},
                {"notifyTestMeeting", &ModuleHost::NotifyTestMeeting},
                {"notifyPTLogined", &ModuleHost::NotifyPTLogined},
                {"notifyOpenDataViewerTab", &ModuleHost::NotifyOpenDataViewerTab},
                {"quit", &ModuleHost::Quit}}),
      channel_(channel) {}

int ModuleHost::Run() {
  if (!StartModule()) return 1;
  host::linux_host::EventLoop& loop = services_.loop();
  // -1 stands for no signal watch, here and in the StopWatching below.
  const int signal_fd = signals_ != nullptr ? signals_->fd() : -1;
  if (signal_fd >= 0) loop.WatchReadable(signal_fd, [this] { OnSignal(); });
  // When the channel does not start, the loop never runs, but the module is still stopped below
  // and the run returns 1.
  const bool carried = channel_->Start(ChannelHost());
  if (carried) loop.Run();
  if (signal_fd >= 0) loop.StopWatching(signal_fd);
  // The drain comes before StopModule, so file work the module has accepted finishes before the
  // module drops its tasks.
  FinishAcceptedIoWork(loop);
  StopModule();
  channel_->Stop();
  if (!carried) return 1;
  // A signal outranks every other status, kExitGaveUp included; SIGTERM (15), for example, gives
  // 143.
  return ended_by_signal_ != 0 ? 128 + ended_by_signal_ : exit_code_;
}

bool ModuleHost::StartModule() {
  client_ = module_->InitModule();
  if (client_ == nullptr) {
    fprintf(stderr, "korvo-diag: the module did not start (InitModule returned null)\n");
    return false;
  }
  // A failed registration is reported but does not stop the start.
  if (!services_.message_queue().RegisterModule(client_)) {
    fprintf(stderr, "korvo-diag: the module could not be registered with the message queue\n");
  }
  // QueryInterface hands back a pointer to a shared_ptr holder; only the raw delegate is kept,
  // because client_ owns it.
  auto* holder = static_cast<std::shared_ptr<diagnostic::IDiagnosticDelegate>*>(
      client_->QueryInterface(kDiagnosticDelegateClassId));
  if (holder == nullptr || *holder == nullptr) {
    fprintf(stderr, "korvo-diag: the module offers no diagnostic delegate\n");
    // Stopping here still gives the module its kNotifyBeforeTerm and TermModule, although the
    // start failed.
    StopModule();
    return false;
  }
  delegate_ = holder->get();
  // The page and the webview id are set before kNotifyAfterInit, so the module has them when it
  // reacts to that notification.
  delegate_->diagnostic_page_ = &services_.page();
  delegate_->AttachWebview(services_.webview().GetInstanceId());
  client_->HandleNotification(Ruv::kNotifyAfterInit);
  return true;
}

void ModuleHost::StopModule() {
  client_->HandleNotification(Ruv::kNotifyBeforeTerm);
  // A module that reports no name is not unregistered by name.
  if (const char* name = client_->GetModuleName()) services_.message_queue().UnregisterModule(name);
  module_->TermModule(client_);
  client_ = nullptr;
  delegate_ = nullptr;
}

// The tracker and the refusal report see the text before delivery. A reply the module sends during
// delivery then finds its leaves already counted, and any error logged earlier has already been
// set aside.
void ModuleHost::DeliverPageText(const std::string& text) {
  tracker_.OnPageText(text);
  refusals_.OnPageText(text);
  if (!services_.webview().DeliverPageText(ruv_str_convert::Utf8ToWide(text))) {
    fprintf(stderr, "korvo-diag: no page sink took the page text\n");
  }
}

// Returns false once quitting_ is set, whether by "!quit" or by a signal; an unknown name is only
// reported.
bool ModuleHost::RunAction(const std::string& name, const std::string& argument) {
  const auto it = actions_.find(name);
  if (it == actions_.end()) {
    // The name comes from input, so it is escaped before it reaches the terminal.
    fprintf(stderr, "korvo-diag: unknown action !%s\n", PrintableText(name).c_str());
  } else {
    (this->*(it->second))(argument);
  }
  return !quitting_;
}

PageChannel::Host ModuleHost::ChannelHost() {
  return {&services_.loop(), [this](const std::string& text) { DeliverPageText(text); },
          [this](const std::string& name, const std::string& argument) {
            return RunAction(name, argument);
          },
          [this] { OnEndOfInput(); }};
}

// A repeated end of input, or one after a quit, does nothing.
void ModuleHost::OnEndOfInput() {
  if (input_done_ || quitting_) return;
  input_done_ = true;
  // With nothing owed, the loop quits at once and no time-out is armed.
  if (!WorkPending()) {
    services_.loop().Quit();
    return;
  }
  WatchPendingWork();
  // Posted with a delay of options_.timeout (120 s by default). It lists the leaves still running
  // and the HTTP and io counts, then quits with kExitGaveUp.
  services_.loop().PostClosure(
      [this] {
        std::string ids;
        // Leaves 7 and 9, for example, print as "7, 9".
        for (uint64_t id : tracker_.Running())
          ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        fprintf(stderr,
                "korvo-diag: gave up after %lld s waiting for tasks [%s], %zu HTTP requests and "
                "%zu io tasks\n",
                static_cast<long long>(options_.timeout.count()), ids.c_str(),
                services_.http().Pending(), services_.loop().PendingIoTasks());
        exit_code_ = kExitGaveUp;
        services_.loop().Quit();
      },
      options_.timeout);
}

bool ModuleHost::WorkPending() const {
  return !tracker_.AllEnded() || services_.http().Pending() > 0 ||
         services_.loop().PendingIoTasks() > 0;
}

// io-runner work gives no sign when it ends, so this polls every kPendingWorkPoll. Only after two
// looks in a row find nothing pending does it quit.
void ModuleHost::WatchPendingWork() {
  services_.loop().PostClosure(
      [this] {
        if (WorkPending()) {
          WatchPendingWork();
          return;
        }
        // What the last piece of work queued for the loop runs before the second look.
        services_.loop().PostClosure([this] {
          if (WorkPending()) {
            WatchPendingWork();
          } else {
            services_.loop().Quit();
          }
        });
      },
      kPendingWorkPoll);
}

// Called after each module message and each HTTP reply; before the input has ended it never quits.
void ModuleHost::QuitWhenDone() {
  if (input_done_ && !WorkPending()) services_.loop().Quit();
}

void ModuleHost::OnPageMessage(const std::string& text) {
  // The message reaches the channel before the tracker can end the last leaf and quit the loop, so
  // the final message is always sent.
  channel_->Send(text);
  tracker_.OnModuleText(text);
  refusals_.OnModuleText(text);
  QuitWhenDone();
}

void ModuleHost::OnSignal() {
  // Take returning 0 means no signal was read, and nothing changes.
  const int signal_number = signals_->Take();
  if (signal_number == 0) return;
  fprintf(stderr, "korvo-diag: signal %d, ending the module\n", signal_number);
  ended_by_signal_ = signal_number;
  // Goes through Quit, so quitting_ is set and RunAction reports false from then on.
  Quit({});
}

// Actions run only from the loop, which runs only after StartModule set delegate_.
void ModuleHost::ClearHistory(const std::string& /*argument*/) { delegate_->ClearHistory(); }

void ModuleHost::NotifyTestCert(const std::string& url) { delegate_->NotifyTestCert(url); }

void ModuleHost::NotifyTestMeeting(const std::string& /*argument*/) {
  delegate_->NotifyTestMeeting();
}

void ModuleHost::NotifyPTLogined(const std::string& /*argument*/) { delegate_->NotifyPTLogined(); }

void ModuleHost::NotifyOpenDataViewerTab(const std::string& /*argument*/) {
  delegate_->NotifyOpenDataViewerTab();
}

// quitting_ also makes OnEndOfInput ignore a later end of input.
void ModuleHost::Quit(const std::string& /*argument*/) {
  quitting_ = true;
  services_.loop().Quit();
}

}  // namespace korvo_diag

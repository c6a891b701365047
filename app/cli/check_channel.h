// CheckChannel: the page channel of `korvo-diag check`. It sends the module the one check task
// and ends the input; the host then runs until the task has ended. The module's messages for
// the check go, as they come, to its output (the report or JSON lines). SIGINT or
// SIGTERM sends the check's stop, so the run ends as the module ends the task; a second signal
// ends the process at once.
//
// Thread-safety: main thread only. The signal watch and the output are not owned.
#ifndef APP_CHECK_CHANNEL_H_
#define APP_CHECK_CHANNEL_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

#include "channel/page_channel.h"
#include "check_reasons.h"
#include "cli/bridge_options.h"
#include "cli/check_output.h"
#include "module_host/signal_watch.h"

namespace korvo_diag {

// Exit statuses of `check` besides the verdicts (0 fine, 1 look, 2 broken).
constexpr int kExitCheckUsage = 64;   // the command line, or parameters the module refused
constexpr int kExitCheckNotRun = 69;  // the module did not run the check to its report

class CheckChannel : public PageChannel {
 public:
  // `signals` may be null.
  CheckChannel(const CheckOptions& options, SignalWatch* signals, CheckOutput* output);

  bool Start(Host host) override;
  void Send(const std::string& text) override;
  void Stop() override;

  // The exit status of the run, given what the module host's run returned.
  int ExitStatus(int host_status) const;

 private:
  void OnSignal();
  void OnCheckMessage(const Json::Value& data);

  const CheckOptions options_;
  SignalWatch* const signals_;
  CheckOutput* const output_;
  Host host_;
  bool watching_signals_ = false;
  bool started_ = false;
  bool stopped_ = false;
  int signal_ = 0;
  int64_t refused_code_ = 0;  // the module's answer when it did not start the check
  std::optional<diagnostic::CheckVerdict> verdict_;
};

}  // namespace korvo_diag

#endif  // APP_CHECK_CHANNEL_H_

/*
 * Runs the `check` command as a page channel. Start queues one loop task that sends the start text
 * and ends the input. Send passes the module's messages for the check's call ids to the output and
 * notes a refusal code or the report's verdict, and the first signal sends the stop text. Stop
 * finishes the output once, and ExitStatus turns the host's result, the signal, the verdict and
 * the refusal into the process's status.
 */
#include "cli/check_channel.h"

#include "cli/check_request.h"
#include "diagnostic_result_codes.h"
#include "json_text.h"

namespace korvo_diag {
namespace {

// Tries each of the three verdicts' names; an unknown name gives nullopt, and ExitStatus then
// falls back to the refusal code.
std::optional<diagnostic::CheckVerdict> VerdictNamed(const std::string& name) {
  for (diagnostic::CheckVerdict verdict :
       {diagnostic::CheckVerdict::kFine, diagnostic::CheckVerdict::kLook,
        diagnostic::CheckVerdict::kBroken}) {
    if (diagnostic::VerdictName(verdict) == name) return verdict;
  }
  return std::nullopt;
}

}  // namespace

CheckChannel::CheckChannel(const CheckOptions& options, SignalWatch* signals, CheckOutput* output)
    : options_(options), signals_(signals), output_(output) {}

bool CheckChannel::Start(Host host) {
  host_ = std::move(host);
  if (signals_ != nullptr && signals_->fd() >= 0) {
    host_.loop->WatchReadable(signals_->fd(), [this] { OnSignal(); });
    watching_signals_ = true;
  }
  // Queued with no delay so the start text goes out from the running loop. A Stop that comes first
  // makes the task do nothing, and a signal that comes first keeps the start from being sent,
  // though the input is still ended.
  host_.loop->PostClosure(
      [this] {
        if (stopped_) return;
        // A signal before the start leaves nothing to stop: the run just ends.
        if (signal_ == 0) {
          host_.deliver_page_text(CheckStartText(options_));
          started_ = true;
        }
        host_.end_of_input();
      },
      std::chrono::milliseconds(0));
  return true;
}

void CheckChannel::Send(const std::string& text) {
  Json::Value message;
  if (!host::ParseJsonText(text, &message) || !message.isObject()) return;
  const Json::Value& data = message.isMember("data") ? message["data"] : message;
  if (!data.isObject() || !data["jsCallId"].isString()) return;
  const std::string call = data["jsCallId"].asString();
  if (call != kCheckCallId && call != kCheckStopCallId) return;
  output_->OnMessage(text, data);
  OnCheckMessage(data);
}

void CheckChannel::OnCheckMessage(const Json::Value& data) {
  const Json::Value& code = data["code"];
  // A message without msg_type and with a non-zero code is the module refusing to start the task.
  if (!data.isMember("msg_type") && code.isIntegral() && code.asInt64() != 0) {
    refused_code_ = code.asInt64();
    return;
  }
  const Json::Value& payload = data["payload"];
  if (payload.isObject() && payload["phase"] == "report" && payload["verdict"].isString()) {
    verdict_ = VerdictNamed(payload["verdict"].asString());
  }
}

void CheckChannel::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (watching_signals_) host_.loop->StopWatching(signals_->fd());
  watching_signals_ = false;
  output_->Finish(signal_ != 0);
}

void CheckChannel::OnSignal() {
  const int signal_number = signals_->Take();
  // Take gives 0 when no signal was pending; only the first signal is acted on.
  if (signal_number == 0 || signal_ != 0) return;
  signal_ = signal_number;
  fprintf(stderr, "korvo-diag: signal %d, stopping the check\n", signal_number);
  // The second signal has its default action back and ends the process.
  host_.loop->StopWatching(signals_->fd());
  watching_signals_ = false;
  if (started_) host_.deliver_page_text(CheckStopText());
}

int CheckChannel::ExitStatus(int host_status) const {
  if (host_status == 1) return kExitCheckNotRun;
  if (host_status != 0) return host_status;
  if (signal_ != 0) return 128 + signal_;
  // The verdicts are in the order of their exit statuses: fine 0, look 1, broken 2.
  if (verdict_) return static_cast<int>(*verdict_);
  // With no verdict, a refusal for invalid parameters counts as a usage error, and anything else,
  // including no refusal at all, as a check not run.
  return refused_code_ == diagnostic::RESULT_DIAGNOSTIC_INVALID_PARAM ? kExitCheckUsage
                                                                      : kExitCheckNotRun;
}

}  // namespace korvo_diag

#include "bridge/stdio_channel.h"

#include <chrono>
#include <optional>
#include <utility>

#include "channel/oversized_page_text.h"

namespace korvo_diag {
namespace {

constexpr char kBlanks[] = " \t\r\v\f";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

StdioChannel::StdioChannel(int input_fd, FILE* output)
    : input_fd_(input_fd), output_(output), input_(input_fd, kMaxPageTextBytes) {}

bool StdioChannel::Start(Host host) {
  host_ = std::move(host);
  stopped_ = false;
  Watch();
  return true;
}

void StdioChannel::Send(const std::string& text) {
  fwrite(text.data(), 1, text.size(), output_);
  fputc('\n', output_);
  fflush(output_);
}

void StdioChannel::Stop() {
  stopped_ = true;
  Unwatch();
}

void StdioChannel::Watch() {
  host_.loop->WatchReadable(input_fd_, [this] { OnReadable(); });
  watching_ = true;
}

void StdioChannel::Unwatch() {
  if (!watching_) return;
  host_.loop->StopWatching(input_fd_);
  watching_ = false;
}

void StdioChannel::OnReadable() {
  if (!input_.Read()) Unwatch();
  ProcessInput();
}

void StdioChannel::ProcessInput() {
  while (!paused_ && !stopped_) {
    const std::optional<LineReader::Line> line = input_.NextLine();
    if (!line) break;
    if (line->oversized) {
      AnswerOversized(line->text);
    } else {
      HandleLine(line->text);
    }
  }
  if (!paused_ && !stopped_ && input_.Exhausted()) host_.end_of_input();
}

void StdioChannel::HandleLine(const std::string& line) {
  const size_t first = line.find_first_not_of(kBlanks);
  if (first != std::string::npos && line[first] == '!') {
    HandleAction(line.substr(first + 1));
    return;
  }
  if (line.empty()) return;
  host_.deliver_page_text(line);
}

void StdioChannel::AnswerOversized(const std::string& beginning) {
  const std::optional<std::string> call_id = JsCallIdAtStart(beginning);
  if (call_id) Send(OversizedTextAnswer(*call_id));
}

void StdioChannel::HandleAction(const std::string& action) {
  const size_t name_end = action.find_first_of(kBlanks);
  const std::string name = action.substr(0, name_end);
  const std::string argument =
      name_end == std::string::npos ? std::string() : Trim(action.substr(name_end));
  if (name == "sleep") {
    Sleep(argument);
  } else if (!host_.run_action(name, argument)) {
    stopped_ = true;
  }
}

void StdioChannel::Sleep(const std::string& milliseconds) {
  if (milliseconds.empty() || milliseconds.find_first_not_of("0123456789") != std::string::npos ||
      milliseconds.size() > 9) {
    fprintf(stderr, "korvo-diag: !sleep needs a whole number of milliseconds\n");
    return;
  }
  paused_ = true;
  Unwatch();
  host_.loop->PostClosure(
      [this] {
        paused_ = false;
        if (stopped_) return;
        if (!input_.ended()) Watch();
        ProcessInput();
      },
      std::chrono::milliseconds(std::stol(milliseconds)));
}

}  // namespace korvo_diag

// StdioChannel: the page channel of `korvo-diag bridge`. Each input line is a page text, or a
// host action when it starts with "!"; a line above kMaxPageTextBytes is discarded, and answered
// as an invalid parameter when its call id can be read from its beginning. "!sleep MS"
// pauses the reading here, every other action goes to the host. Each message for the page is
// one line on the output. The end of input is reported once every line before it was handled.
//
// Thread-safety: main thread only. The descriptor and the stream are not owned.
#ifndef APP_STDIO_CHANNEL_H_
#define APP_STDIO_CHANNEL_H_

#include <cstdio>
#include <string>

#include "bridge/line_reader.h"
#include "channel/page_channel.h"

namespace korvo_diag {

class StdioChannel : public PageChannel {
 public:
  StdioChannel(int input_fd, FILE* output);

  bool Start(Host host) override;
  void Send(const std::string& text) override;
  void Stop() override;

 private:
  void Watch();
  void Unwatch();
  void OnReadable();
  // Handles the buffered lines until the input pauses, stops or ends.
  void ProcessInput();
  void HandleLine(const std::string& line);
  void AnswerOversized(const std::string& beginning);
  void HandleAction(const std::string& action);
  void Sleep(const std::string& milliseconds);

  const int input_fd_;
  FILE* const output_;
  Host host_;
  LineReader input_;
  bool watching_ = false;
  bool paused_ = false;
  bool stopped_ = false;
};

}  // namespace korvo_diag

#endif  // APP_STDIO_CHANNEL_H_

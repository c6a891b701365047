// PageChannel: where ModuleHost takes the page's texts from and sends the module's messages
// for the page: stdin and stdout (StdioChannel) or a browser page (ServeChannel).
//
// Thread-safety: every operation is called on the main thread; the channel carries work from
// its own threads there through Host::loop's PostClosure.
#ifndef APP_PAGE_CHANNEL_H_
#define APP_PAGE_CHANNEL_H_

#include <cstddef>
#include <functional>
#include <string>

#include "loop/event_loop.h"

namespace korvo_diag {

class PageChannel {
 public:
  // What the host lends the channel while it runs; every callback runs on the main thread.
  struct Host {
    host::linux_host::EventLoop* loop = nullptr;  // the main thread's loop
    std::function<void(const std::string& text)> deliver_page_text;
    // A host action ("quit", "notifyTestCert" ...) with its argument; false once the host
    // takes no more input.
    std::function<bool(const std::string& name, const std::string& argument)> run_action;
    // The input has ended and every text of it was delivered.
    std::function<void()> end_of_input;
  };

  // The longest page text a channel carries; the page's own are far below it.
  static constexpr size_t kMaxPageTextBytes = 4 << 20;

  virtual ~PageChannel() = default;
  // Starts carrying texts; false when the channel cannot work (it has said why on stderr).
  virtual bool Start(Host host) = 0;
  // One message for the page (the argument of native2js).
  virtual void Send(const std::string& text) = 0;
  // Ends the channel; no text is delivered afterwards.
  virtual void Stop() = 0;
};

}  // namespace korvo_diag

#endif  // APP_PAGE_CHANNEL_H_

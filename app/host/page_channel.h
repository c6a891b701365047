// PageChannel: where BridgeHost takes its page texts from and sends the messages for the page
// when the page is not on stdin and stdout (see ServeChannel).
//
// Thread-safety: every operation is called on the main thread; the channel carries work from
// its own threads there through Host::post_to_main.
#ifndef APP_PAGE_CHANNEL_H_
#define APP_PAGE_CHANNEL_H_

#include <functional>
#include <string>

namespace korvo_diag {

class PageChannel {
 public:
  // What the host lends the channel while it runs.
  struct Host {
    std::function<void(const std::string& text)> deliver_page_text;  // main thread
    std::function<void(std::function<void()>)> post_to_main;         // any thread
  };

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

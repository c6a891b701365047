// ServeChannel: the page channel of `korvo-diag serve`. It serves the page with PageServer,
// prints the URL to open (and opens it with xdg-open when asked), carries the page's texts to
// the main thread. SIGINT and SIGTERM end it through the host, as in bridge mode.
//
// Thread-safety: main thread only; the server's thread reaches the host only through the
// main loop's PostClosure.
#ifndef APP_SERVE_CHANNEL_H_
#define APP_SERVE_CHANNEL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "host/page_channel.h"
#include "serve/page_files.h"
#include "serve/page_server.h"

namespace korvo_diag {

class ServeChannel : public PageChannel {
 public:
  ServeChannel(PageFiles files, uint16_t port, bool open_browser);
  ~ServeChannel() override;

  bool Start(Host host) override;
  void Send(const std::string& text) override;
  void Stop() override;

 private:
  void OpenBrowser(const std::string& url) const;

  const uint16_t port_;
  const bool open_browser_;
  Host host_;
  PageServer server_;
};

}  // namespace korvo_diag

#endif  // APP_SERVE_CHANNEL_H_

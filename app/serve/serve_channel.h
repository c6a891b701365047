// ServeChannel: the page channel of `korvo-diag serve`. It serves the page with PageServer,
// prints the one-time launch address to open and carries the page's texts to the main thread.
// With --open it writes the address into a redirect page readable by this user only
// (0600, in $XDG_RUNTIME_DIR or else the home) and hands xdg-open that file's path, so no
// argument of another process ever grants access. SIGINT and SIGTERM end it through the host,
// as in bridge mode.
//
// Thread-safety: main thread only; the server's thread reaches the host only through the
// main loop's PostClosure.
#ifndef APP_SERVE_CHANNEL_H_
#define APP_SERVE_CHANNEL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "channel/page_channel.h"
#include "serve/page_files.h"
#include "serve/page_server.h"

namespace korvo_diag {

class ServeChannel : public PageChannel {
 public:
  // `home` holds the redirect page when $XDG_RUNTIME_DIR is not usable.
  ServeChannel(PageFiles files, PageSecrets secrets, uint16_t port, bool open_browser,
               std::string home);
  ~ServeChannel() override;

  bool Start(Host host) override;
  void Send(const std::string& text) override;
  void Stop() override;

 private:
  void OpenBrowser(const std::string& url);

  const uint16_t port_;
  const bool open_browser_;
  const std::string home_;
  Host host_;
  PageServer server_;
  std::string redirect_file_;  // removed again at Stop
};

}  // namespace korvo_diag

#endif  // APP_SERVE_CHANNEL_H_

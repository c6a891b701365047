// PageServer: serves the page's files and carries the page's texts over one WebSocket, for
// `korvo-diag serve`. It listens on 127.0.0.1 only and answers a request only when
//   - its target starts with "/" + token + "/" (the token is random per run and only the
//     printed URL carries it; the page's relative URLs keep it on every request),
//   - its Host header names this server (127.0.0.1:port or localhost:port), so a DNS-rebound
//     name cannot reach it, and
//   - any Origin header it carries is this server's own, so no other site's page can drive it.
// Everything else is refused (403), a path outside the archive is 404, and only GET is served.
// The WebSocket lives at "/" + token + "/ws". One page connection at a time: a new one takes
// over and the previous one is closed with code 4001 and a sentence that says why.
//
//   PageServer server(std::move(files), token, on_page_text);
//   if (!server.Start(0, &error)) ...;
//   puts(server.Url().c_str());
//   server.Send(text);  // from any thread
//
// IMPORTANT: Thread-safety: Start, Url, port and Stop belong to the owner's thread; Send is safe
// from any thread. The server runs on a thread of its own, and `on_page_text` is called there.
// Texts sent while no page is connected are dropped. Stop (or destruction) closes every
// connection and joins the thread; texts not yet written are dropped.
#ifndef APP_PAGE_SERVER_H_
#define APP_PAGE_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serve/page_files.h"

namespace korvo_diag {

class PageServer {
 public:
  using TextHandler = std::function<void(std::string text)>;

  PageServer(PageFiles files, std::string token, TextHandler on_page_text);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Listens on 127.0.0.1:port (0: a free port) and starts the server thread.
  bool Start(uint16_t port, std::string* error);
  void Stop();
  // Valid after a successful Start.
  uint16_t port() const;
  std::string Url() const;  // "http://127.0.0.1:PORT/TOKEN/"

  void Send(std::string text);

  class Impl;

 private:
  const std::unique_ptr<Impl> impl_;
};

// 32 random bytes from the kernel, as 64 hex digits; empty when none could be read.
std::string NewPageToken();

}  // namespace korvo_diag

#endif  // APP_PAGE_SERVER_H_

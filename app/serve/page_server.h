// PageServer: serves the page's files and carries the page's texts over one WebSocket, for
// `korvo-diag serve`. It listens on 127.0.0.1 (and on [::1] at the same port, so nobody else can
// take the other half of the name) and answers at a host name of its own, a random label under
// ".localhost" that browsers resolve to loopback themselves. Cookies are kept apart by host
// name, not by port, so a host-only cookie on that name reaches no other local server. A request
// is answered only when
//   - its Host header is exactly that name and port, so neither a DNS-rebound name nor a
//     request meant for another local server reaches it,
//   - any Origin header it carries is this server's own, so no other site's page can drive it,
//   - and it carries the session cookie. The only way to get the cookie is the one-time launch
//     address Url() ("/" + launch code + "/"): its first use answers with the cookie (host-only,
//     HttpOnly, SameSite=Strict, Path=/, no expiry) and a redirect to "/" (a page that moves on
//     to "/" when another site or a file started the navigation); a used or wrong code is
//     refused.
// Everything else is refused (403), a path outside the archive is 404, and only GET is served.
// The WebSocket lives at "/ws". One page connection at a time: a new one takes over, the
// previous one is closed with code 4001 and a sentence that says why, and what it sent and the
// main thread has not handled yet is dropped (IsCurrentPage). A page text over the channel's cap
// is skipped, not read whole: it is answered 106032 when its call id can be read from its
// beginning, and the socket stays open.
//
// Bounds: at most kMaxUnprovenConnections connections that have not shown the cookie (or the
// code), the oldest dropped first, each given kProofTimeout; accepting backs off on EMFILE and
// ENFILE; the page socket stops reading while more than kMaxWaitingBytes of its texts wait for
// the owner (Delivered). Refused requests are summarised on stderr, at most once a second per
// reason.
//
//   PageServer server(std::move(files), secrets, on_page_text);
//   if (!server.Start(0, &error)) ...;
//   puts(server.Url().c_str());
//   server.Send(text);  // from any thread
//
// IMPORTANT: Thread-safety: Start, Url, port and Stop belong to the owner's thread; Send,
// Delivered and IsCurrentPage are safe from any thread. The server runs on a thread of its
// own, and `on_page_text` is called there. Texts sent while no page is connected are dropped.
// Stop (or destruction) closes every connection and joins the thread.
#ifndef APP_PAGE_SERVER_H_
#define APP_PAGE_SERVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serve/page_files.h"

namespace korvo_diag {

// The secrets of a run, in hex: the one-time launch code of the printed address and the
// session cookie's value (64 digits each), and the label of the server's host name (32).
struct PageSecrets {
  std::string launch_code;
  std::string session;
  std::string host_label;

  // From the kernel's random source; none when it cannot give enough bytes.
  static std::optional<PageSecrets> Draw();
};

class PageServer {
 public:
  // `page` names the connection the text came from (see IsCurrentPage).
  using TextHandler = std::function<void(std::string text, uint64_t page)>;

  static constexpr size_t kMaxUnprovenConnections = 32;
  static constexpr std::chrono::seconds kProofTimeout{5};
  static constexpr size_t kMaxWaitingBytes = 8 << 20;

  PageServer(PageFiles files, PageSecrets secrets, TextHandler on_page_text);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Listens on 127.0.0.1:port and [::1]:port (0: a port free on both) and starts the server
  // thread; false with empty secrets or when [::1]:port is another's.
  bool Start(uint16_t port, std::string* error);
  void Stop();
  // Valid after a successful Start.
  uint16_t port() const;
  std::string Url() const;  // "http://LABEL.localhost:PORT/LAUNCHCODE/"

  void Send(std::string text);
  // The owner is done with a text of `bytes` bytes it was handed.
  void Delivered(size_t bytes);
  // False once another page connection has taken over from `page`.
  bool IsCurrentPage(uint64_t page) const;

  class Impl;

 private:
  const std::unique_ptr<Impl> impl_;
};

// `bytes` random bytes from the kernel, as hex digits; empty when they could not be read.
std::string NewPageToken(size_t bytes = 32);

}  // namespace korvo_diag

#endif  // APP_PAGE_SERVER_H_

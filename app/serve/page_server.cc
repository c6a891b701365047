#include "serve/page_server.h"

#include <sys/random.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "channel/oversized_page_text.h"
#include "channel/page_channel.h"
#include "serve/refusal_summary.h"

namespace korvo_diag {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr auto kRequestTimeout = std::chrono::seconds(30);
// Accepting again at once after EMFILE would spin while the table stays full.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
constexpr uint32_t kMaxRequestBytes = 16 * 1024;
// A page that stops reading is closed rather than letting its backlog grow without bound.
constexpr size_t kMaxQueuedBytes = 64 << 20;
constexpr uint16_t kTakenOverCode = 4001;
constexpr char kTakenOver[] = "The diagnostics page was opened in another window.";
constexpr char kBacklog[] = "The page fell too far behind the diagnostics.";
constexpr char kSocketName[] = "ws";
constexpr char kCookieName[] = "korvo_diag";
constexpr char kHostSuffix[] = ".localhost";
// A text over the cap is read in pieces of this size; its first piece names the call.
constexpr size_t kReadPiece = 64 * 1024;
constexpr size_t kCallIdWindow = 4096;
constexpr char kSendOn[] =
    "<!DOCTYPE html>\n<meta http-equiv=\"refresh\" content=\"0; url=/\">\n"
    "<title>Advanced Diagnostics</title>\n";
constexpr char kIndex[] = "index.html";
constexpr char kServerName[] = "korvo-diag";
constexpr char kPageSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Compares without an early exit, so timing does not reveal how much of a guess was right.
bool SameSecret(std::string_view a, std::string_view b) {
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) difference |= a[i] ^ b[i];
  return difference == 0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Raises the soft limit on open files to the hard one, so a flood meets our own caps first.
void RaiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    fprintf(stderr, "korvo-diag: the open-file limit stays at its soft value\n");
  }
}

class PageSocket;
class HttpSession;

}  // namespace

class PageServer::Impl {
 public:
  Impl(PageFiles files, PageSecrets secrets, TextHandler on_page_text)
      : files_(std::move(files)),
        secrets_(std::move(secrets)),
        on_page_text_(std::move(on_page_text)) {}
  ~Impl() { Stop(); }

  bool Start(uint16_t port, std::string* error);
  void Stop();
  uint16_t port() const { return port_; }
  std::string Url() const { return origin_ + "/" + secrets_.launch_code + "/"; }
  void Send(std::string text);
  void Delivered(size_t bytes);
  bool IsCurrentPage(uint64_t page) const { return current_page_.load() == page; }

  // Server thread only, from here on.
  struct Verdict {
    bool open_socket = false;
    bool proven = false;  // the request showed the session cookie or the launch code
    Response response;    // when not opening the socket
  };
  Verdict Judge(const Request& request);
  // A page text over the cap was skipped; `beginning` is its first bytes. Returns the answer
  // for the page, empty when the text names no call.
  std::string OnOversizedText(std::string_view beginning);
  void OpenSocket(tcp::socket socket, Request request);
  // Returns the new page's number.
  uint64_t Attach(const std::shared_ptr<PageSocket>& page);
  void Detach(const PageSocket* page);
  // Hands a text on; false when the owner has too much waiting and reading should pause.
  bool OnPageText(std::string text, uint64_t page);

 private:
  // One listening socket with its own pause after EMFILE, so one address's pause never
  // cancels the other's.
  struct Listener {
    explicit Listener(net::io_context& io) : acceptor(io), backoff(io) {}
    tcp::acceptor acceptor;
    net::steady_timer backoff;
  };

  bool Listen(tcp::acceptor& acceptor, const net::ip::address& address, uint16_t port,
              beast::error_code* failure);
  // Binds [::1] at the port 127.0.0.1 got; a machine without IPv6 loopback needs none.
  bool ListenOnIpv6(uint16_t port, beast::error_code* failure);
  void Accept(Listener& listener);
  void OnAccepted(Listener& listener, beast::error_code error, tcp::socket socket);
  // Keeps at most kMaxUnprovenConnections - 1 unproven sessions, dropping the oldest.
  void MakeRoom();
  bool HasSession(const Request& request) const;
  Response Redirect(const Request& request, bool set_cookie) const;
  Response Refuse(const Request& request, http::status status, const std::string& why);
  Response Serve(const Request& request, const PageFiles::File& file) const;

  net::io_context io_;
  Listener ipv4_{io_};
  Listener ipv6_{io_};
  const PageFiles files_;
  const PageSecrets secrets_;
  const TextHandler on_page_text_;
  uint16_t port_ = 0;  // written before the thread starts
  std::string host_;   // "LABEL.localhost:PORT", written before the thread starts
  std::string origin_;
  std::thread thread_;
  std::weak_ptr<PageSocket> page_;
  bool launch_code_used_ = false;
  std::deque<std::weak_ptr<HttpSession>> unproven_;  // oldest first
  RefusalSummary refusals_{stderr};
  std::atomic<uint64_t> current_page_{0};
  std::atomic<size_t> waiting_bytes_{0};
};

namespace {

// One page connection, from the WebSocket handshake to its close.
class PageSocket : public std::enable_shared_from_this<PageSocket> {
 public:
  PageSocket(tcp::socket socket, PageServer::Impl* server)
      : ws_(std::move(socket)), server_(server) {}

  void Accept(const Request& request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, kServerName);
    }));
    // The cap is kept while reading, so a text over it can be skipped and answered.
    ws_.read_message_max(0);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->number_ = self->server_->Attach(self);
      self->ReadNext();
    });
  }

  // The owner has caught up; reading goes on when it was paused.
  void Resume() {
    if (!paused_ || closing_) return;
    paused_ = false;
    ReadNext();
    held_.reset();
  }

  void Queue(std::string text) {
    if (closing_) return;
    queued_bytes_ += text.size();
    if (queued_bytes_ > kMaxQueuedBytes) {
      CloseWith(websocket::close_code::policy_error, kBacklog);
      return;
    }
    outgoing_.push_back(std::move(text));
    if (outgoing_.size() == 1) WriteNext();
  }

  // Another page connection takes over: this one is told why and closed.
  void CloseWith(uint16_t code, const char* why) {
    if (closing_) return;
    closing_ = true;
    const std::shared_ptr<PageSocket> self = std::move(held_);
    while (outgoing_.size() > (writing_ ? 1 : 0)) outgoing_.pop_back();
    close_code_ = code;
    close_reason_ = why;
    if (!writing_) SendClose(code, why);
  }

 private:
  void ReadNext() {
    ws_.async_read_some(
        incoming_, kReadPiece,
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
  }

  void OnRead(beast::error_code error) {
    if (error) {
      server_->Detach(this);
      return;
    }
    if (!oversized_ && incoming_.size() > PageChannel::kMaxPageTextBytes) {
      oversized_ = true;
      const auto* bytes = static_cast<const char*>(incoming_.data().data());
      beginning_.assign(bytes, std::min(incoming_.size(), kCallIdWindow));
    }
    if (oversized_) incoming_.consume(incoming_.size());
    if (!ws_.is_message_done()) {
      ReadNext();
      return;
    }
    bool more = true;
    if (oversized_) {
      oversized_ = false;
      std::string answer = server_->OnOversizedText(beginning_);
      if (ws_.got_text() && !answer.empty()) Queue(std::move(answer));
    } else if (ws_.got_text() && !closing_) {
      more = server_->OnPageText(beast::buffers_to_string(incoming_.data()), number_);
    }
    incoming_.consume(incoming_.size());
    if (more) {
      ReadNext();
    } else {
      paused_ = true;
      held_ = shared_from_this();
    }
  }

  void WriteNext() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(
        net::buffer(outgoing_.front()),
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnWritten(error); });
  }

  void OnWritten(beast::error_code error) {
    writing_ = false;
    queued_bytes_ -= outgoing_.front().size();
    outgoing_.pop_front();
    if (error) {
      server_->Detach(this);
      return;
    }
    if (closing_) {
      SendClose(close_code_, close_reason_);
    } else if (!outgoing_.empty()) {
      WriteNext();
    }
  }

  void SendClose(uint16_t code, const char* why) {
    ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), why),
                    [self = shared_from_this()](beast::error_code) {});
  }

  websocket::stream<beast::tcp_stream> ws_;
  PageServer::Impl* const server_;
  beast::flat_buffer incoming_;
  bool oversized_ = false;  // the message being read is over the cap and skipped
  std::string beginning_;   // of the skipped message
  std::deque<std::string> outgoing_;
  size_t queued_bytes_ = 0;
  uint64_t number_ = 0;
  bool paused_ = false;
  // Itself while paused, when no pending read keeps it alive.
  std::shared_ptr<PageSocket> held_;
  bool writing_ = false;
  bool closing_ = false;
  uint16_t close_code_ = 0;
  const char* close_reason_ = "";
};

// One HTTP connection: requests are judged and answered one after the other, until the
// connection closes or asks for the WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, PageServer::Impl* server)
      : stream_(std::move(socket)), server_(server) {}

  bool proven() const { return proven_; }

  // Makes room for newer connections.
  void Drop() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  void ReadNext() {
    parser_.emplace();
    parser_->header_limit(kMaxRequestBytes);
    parser_->body_limit(kMaxRequestBytes);
    if (proven_) {
      stream_.expires_after(kRequestTimeout);
    } else {
      stream_.expires_after(PageServer::kProofTimeout);
    }
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) { self->OnRead(error); });
  }

 private:
  void OnRead(beast::error_code error) {
    if (error) {
      Shutdown();
      return;
    }
    Request request = parser_->release();
    PageServer::Impl::Verdict verdict = server_->Judge(request);
    proven_ = proven_ || verdict.proven;
    if (verdict.open_socket) {
      stream_.expires_never();
      server_->OpenSocket(stream_.release_socket(), std::move(request));
      return;
    }
    response_ = std::move(verdict.response);
    http::async_write(stream_, response_,
                      [self = shared_from_this()](beast::error_code error, size_t) {
                        if (error || self->response_.need_eof()) {
                          self->Shutdown();
                        } else {
                          self->ReadNext();
                        }
                      });
  }

  void Shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  PageServer::Impl* const server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Response response_;
  bool proven_ = false;
};

}  // namespace

bool PageServer::Impl::Start(uint16_t port, std::string* error) {
  if (secrets_.launch_code.empty() || secrets_.session.empty() || secrets_.host_label.empty()) {
    *error = "the page's secrets are missing; the page is not served without them";
    return false;
  }
  RaiseFileLimit();
  beast::error_code failure;
  // A free port of 127.0.0.1 may be taken on [::1]; a few draws find one free on both.
  constexpr int kPortDraws = 8;
  bool listening = false;
  for (int draw = 0; draw < kPortDraws && !listening; ++draw) {
    failure = {};
    if (Listen(ipv4_.acceptor, net::ip::address_v4::loopback(), port, &failure)) {
      port_ = ipv4_.acceptor.local_endpoint(failure).port();
      listening = ListenOnIpv6(port_, &failure);
      if (!listening) {
        *error = "cannot listen on [::1]:" + std::to_string(port_) + ": " + failure.message();
      }
    } else {
      *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + failure.message();
    }
    if (!listening) {
      beast::error_code ignored;
      ipv4_.acceptor.close(ignored);
      ipv6_.acceptor.close(ignored);
    }
    if (port != 0) break;
  }
  if (!listening) return false;
  host_ = secrets_.host_label + kHostSuffix + ":" + std::to_string(port_);
  origin_ = "http://" + host_;
  Accept(ipv4_);
  if (ipv6_.acceptor.is_open()) Accept(ipv6_);
  thread_ = std::thread([this] { io_.run(); });
  return true;
}

bool PageServer::Impl::Listen(tcp::acceptor& acceptor, const net::ip::address& address,
                              uint16_t port, beast::error_code* failure) {
  const tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), *failure);
  if (!*failure && address.is_v6()) acceptor.set_option(net::ip::v6_only(true), *failure);
  if (!*failure) acceptor.set_option(net::socket_base::reuse_address(true), *failure);
  if (!*failure) acceptor.bind(endpoint, *failure);
  if (!*failure) acceptor.listen(net::socket_base::max_listen_connections, *failure);
  return !*failure;
}

bool PageServer::Impl::ListenOnIpv6(uint16_t port, beast::error_code* failure) {
  if (Listen(ipv6_.acceptor, net::ip::address_v6::loopback(), port, failure)) return true;
  const bool no_ipv6 = failure->value() == EAFNOSUPPORT || failure->value() == EADDRNOTAVAIL;
  beast::error_code ignored;
  ipv6_.acceptor.close(ignored);
  return no_ipv6;
}

void PageServer::Impl::Stop() {
  if (!thread_.joinable()) return;
  net::post(io_, [this] {
    beast::error_code ignored;
    ipv4_.acceptor.close(ignored);
    ipv6_.acceptor.close(ignored);
    ipv4_.backoff.cancel();
    ipv6_.backoff.cancel();
    if (const std::shared_ptr<PageSocket> page = page_.lock())
      page->CloseWith(websocket::close_code::going_away, "korvo-diag stopped.");
    refusals_.Flush();
    io_.stop();
  });
  thread_.join();
}

void PageServer::Impl::Delivered(size_t bytes) {
  const size_t before = waiting_bytes_.fetch_sub(bytes);
  if (before <= PageServer::kMaxWaitingBytes || before - bytes > PageServer::kMaxWaitingBytes) {
    return;
  }
  net::post(io_, [this] {
    if (const std::shared_ptr<PageSocket> page = page_.lock()) page->Resume();
  });
}

bool PageServer::Impl::OnPageText(std::string text, uint64_t page) {
  const size_t waiting = waiting_bytes_.fetch_add(text.size()) + text.size();
  on_page_text_(std::move(text), page);
  return waiting <= PageServer::kMaxWaitingBytes;
}

void PageServer::Impl::Send(std::string text) {
  net::post(io_, [this, text = std::move(text)]() mutable {
    if (const std::shared_ptr<PageSocket> page = page_.lock()) page->Queue(std::move(text));
  });
}

void PageServer::Impl::Accept(Listener& listener) {
  listener.acceptor.async_accept([this, &listener](beast::error_code error, tcp::socket socket) {
    OnAccepted(listener, error, std::move(socket));
  });
}

void PageServer::Impl::OnAccepted(Listener& listener, beast::error_code error, tcp::socket socket) {
  if (!listener.acceptor.is_open()) return;
  if (error == net::error::no_descriptors || error.value() == ENFILE) {
    refusals_.Note(0, "no file descriptor left; accepting again shortly");
    // An fd of an idle stranger is worth less than one for the next caller.
    if (!unproven_.empty()) {
      if (const std::shared_ptr<HttpSession> oldest = unproven_.front().lock()) oldest->Drop();
      unproven_.pop_front();
    }
    listener.backoff.expires_after(kAcceptBackoff);
    listener.backoff.async_wait([this, &listener](beast::error_code waited) {
      if (!waited) Accept(listener);
    });
    return;
  }
  if (!error) {
    MakeRoom();
    auto session = std::make_shared<HttpSession>(std::move(socket), this);
    unproven_.push_back(session);
    session->ReadNext();
  }
  Accept(listener);
}

void PageServer::Impl::MakeRoom() {
  std::deque<std::weak_ptr<HttpSession>> kept;
  for (const std::weak_ptr<HttpSession>& entry : unproven_) {
    const std::shared_ptr<HttpSession> session = entry.lock();
    if (session && !session->proven()) kept.push_back(entry);
  }
  unproven_.swap(kept);
  while (unproven_.size() >= PageServer::kMaxUnprovenConnections) {
    if (const std::shared_ptr<HttpSession> oldest = unproven_.front().lock()) oldest->Drop();
    unproven_.pop_front();
  }
}

PageServer::Impl::Verdict PageServer::Impl::Judge(const Request& request) {
  if (request[http::field::host] != host_) {
    return {false, false,
            Refuse(request, http::status::forbidden,
                   "This server answers only at the address korvo-diag printed.")};
  }
  const auto origin = request.find(http::field::origin);
  if (origin != request.end() && origin->value() != origin_) {
    return {false, false,
            Refuse(request, http::status::forbidden, "Requests from other sites are refused.")};
  }
  if (request.method() != http::verb::get) {
    return {false, false, Refuse(request, http::status::method_not_allowed, "Only GET is served.")};
  }
  std::string_view target(request.target().data(), request.target().size());
  target = target.substr(0, target.find('?'));
  const bool session = HasSession(request);
  const std::string& code = secrets_.launch_code;
  if (target.size() == code.size() + 2 && target.front() == '/' && target.back() == '/') {
    // The launch address: the first use trades the code for the cookie; a browser that has the
    // cookie already (a second tab, a reload) is sent on without using it.
    if (session) return {false, true, Redirect(request, false)};
    if (!launch_code_used_ && SameSecret(target.substr(1, code.size()), code)) {
      launch_code_used_ = true;
      return {false, true, Redirect(request, true)};
    }
    return {false, false,
            Refuse(request, http::status::forbidden,
                   "This link is used up or wrong; start korvo-diag serve again for a new one.")};
  }
  if (!session) {
    return {false, false,
            Refuse(request, http::status::forbidden,
                   "Open the diagnostics page with the link korvo-diag printed.")};
  }
  std::string_view name = target.substr(std::min<size_t>(target.size(), 1));
  if (websocket::is_upgrade(request)) {
    if (name != kSocketName) {
      return {false, true, Refuse(request, http::status::not_found, "No such page.")};
    }
    if (origin == request.end()) {
      return {false, true,
              Refuse(request, http::status::forbidden, "The page's origin is missing.")};
    }
    return {true, true, {}};
  }
  if (name.empty()) name = kIndex;
  const PageFiles::File* file = files_.Find(name);
  if (file == nullptr) {
    return {false, true, Refuse(request, http::status::not_found, "No such page.")};
  }
  return {false, true, Serve(request, *file)};
}

bool PageServer::Impl::HasSession(const Request& request) const {
  const std::string wanted = std::string(kCookieName) + "=";
  for (auto field = request.find(http::field::cookie); field != request.end();
       field = std::next(field)) {
    if (field->name() != http::field::cookie) break;
    std::string_view cookies(field->value().data(), field->value().size());
    while (!cookies.empty()) {
      const size_t end = cookies.find(';');
      const std::string_view pair = Trimmed(cookies.substr(0, end));
      if (pair.substr(0, wanted.size()) == wanted &&
          SameSecret(pair.substr(wanted.size()), secrets_.session)) {
        return true;
      }
      cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
    }
  }
  return false;
}

Response PageServer::Impl::Redirect(const Request& request, bool set_cookie) const {
  // A navigation that another site (or a file) started gets no SameSite=Strict cookie on its
  // redirects, so it is sent on by a page of ours instead: that navigation is same-site.
  const auto fetch_site = request["Sec-Fetch-Site"];
  const bool from_elsewhere = fetch_site == "cross-site" || fetch_site == "same-site";
  Response response(from_elsewhere ? http::status::ok : http::status::see_other, request.version());
  response.set(http::field::server, kServerName);
  response.set(http::field::cache_control, "no-store");
  response.set("Referrer-Policy", "no-referrer");
  if (from_elsewhere) {
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set("Content-Security-Policy", kPageSecurityPolicy);
    response.body() = kSendOn;
  } else {
    response.set(http::field::location, "/");
  }
  if (set_cookie) {
    response.set(http::field::set_cookie, std::string(kCookieName) + "=" + secrets_.session +
                                              "; Path=/; HttpOnly; SameSite=Strict");
  }
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

Response PageServer::Impl::Refuse(const Request& request, http::status status,
                                  const std::string& why) {
  refusals_.Note(static_cast<int>(status), why);
  Response response(status, request.version());
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.keep_alive(false);
  response.body() = why + "\n";
  response.prepare_payload();
  return response;
}

Response PageServer::Impl::Serve(const Request& request, const PageFiles::File& file) const {
  Response response(http::status::ok, request.version());
  response.set(http::field::server, kServerName);
  response.set(http::field::content_type, file.type);
  // This launch's host name is an origin of its own and its files never change while it runs,
  // so the browser may keep the page's code and a reload fetches none of it; the page itself,
  // which names the files, and a viewed export (results stay off the disk cache) are asked for
  // each time.
  const bool code =
      file.type.rfind("text/html", 0) != 0 && file.type.rfind("application/json", 0) != 0;
  response.set(http::field::cache_control, code ? "private, max-age=86400" : "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Content-Security-Policy", kPageSecurityPolicy);
  response.keep_alive(request.keep_alive());
  response.body() = file.content;
  response.prepare_payload();
  return response;
}

std::string PageServer::Impl::OnOversizedText(std::string_view beginning) {
  const std::optional<std::string> call = JsCallIdAtStart(beginning);
  refusals_.Note(0, call ? "a page text over 4 MiB was answered 106032 and not read"
                         : "a page text over 4 MiB names no call and was not read");
  return call ? OversizedTextAnswer(*call) : std::string();
}

void PageServer::Impl::OpenSocket(tcp::socket socket, Request request) {
  std::make_shared<PageSocket>(std::move(socket), this)->Accept(request);
}

uint64_t PageServer::Impl::Attach(const std::shared_ptr<PageSocket>& page) {
  if (const std::shared_ptr<PageSocket> previous = page_.lock()) {
    previous->CloseWith(kTakenOverCode, kTakenOver);
  }
  page_ = page;
  return ++current_page_;
}

void PageServer::Impl::Detach(const PageSocket* page) {
  if (page_.lock().get() == page) page_.reset();
}

PageServer::PageServer(PageFiles files, PageSecrets secrets, TextHandler on_page_text)
    : impl_(std::make_unique<Impl>(std::move(files), std::move(secrets), std::move(on_page_text))) {
}

PageServer::~PageServer() = default;

bool PageServer::Start(uint16_t port, std::string* error) { return impl_->Start(port, error); }

void PageServer::Stop() { impl_->Stop(); }

uint16_t PageServer::port() const { return impl_->port(); }

std::string PageServer::Url() const { return impl_->Url(); }

void PageServer::Send(std::string text) { impl_->Send(std::move(text)); }

void PageServer::Delivered(size_t bytes) { impl_->Delivered(bytes); }

bool PageServer::IsCurrentPage(uint64_t page) const { return impl_->IsCurrentPage(page); }

std::optional<PageSecrets> PageSecrets::Draw() {
  // 128 bits keep the name unguessable and fit one DNS label.
  PageSecrets secrets{NewPageToken(), NewPageToken(), NewPageToken(16)};
  if (secrets.launch_code.empty() || secrets.session.empty() || secrets.host_label.empty()) {
    return std::nullopt;
  }
  return secrets;
}

std::string NewPageToken(size_t size) {
  std::vector<unsigned char> bytes(size);
  if (getrandom(bytes.data(), size, 0) != static_cast<ssize_t>(size)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

}  // namespace korvo_diag

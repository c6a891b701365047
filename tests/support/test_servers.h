// Servers on 127.0.0.1 for one test, each on a thread of its own: plain HTTP and HTTPS
// (cpp-httplib) with a few routes, a peer that reads the first bytes, says a fixed text and
// hangs up (a TLS handshake cut short, a body cut short), and a port whose connections are
// never accepted.
//
//   GET /          200 "hello"
//   GET /status/N  status N
//   GET /redirect  302 to /
//   GET /big       50 MB, streamed in chunks
#ifndef TESTS_HOST_TEST_SERVERS_H_
#define TESTS_HOST_TEST_SERVERS_H_

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_pki.h"

namespace host::linux_host {

inline constexpr size_t kBigBodyBytes = 50u << 20;

class TestWebServer {
 public:
  // Plain HTTP.
  TestWebServer() : server_(std::make_unique<httplib::Server>()) { Start(); }
  // HTTPS presenting `leaf` and then `chain`.
  TestWebServer(const TestIdentity& leaf, const std::vector<const TestIdentity*>& chain)
      : server_(std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
          SSL_CTX_use_certificate(&ctx, leaf.cert.get());
          SSL_CTX_use_PrivateKey(&ctx, leaf.key.get());
          for (const TestIdentity* extra : chain) SSL_CTX_add1_chain_cert(&ctx, extra->cert.get());
          return true;
        })),
        tls_(true) {
    Start();
  }
  ~TestWebServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  TestWebServer(const TestWebServer&) = delete;
  TestWebServer& operator=(const TestWebServer&) = delete;

  int port() const { return port_; }
  // The origin under `host` (which must resolve to 127.0.0.1 or be it).
  std::string Origin(const std::string& host = "127.0.0.1") const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }

 private:
  void Start() {
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_->Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("status", "text/plain");
    });
    server_->Get("/redirect",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/"); });
    server_->Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kBigBodyBytes, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 static const std::string chunk(64 * 1024, 'x');
                                 (void)offset;
                                 sink.write(chunk.data(), std::min(length, chunk.size()));
                                 return true;
                               });
    });
    // One request per connection, so stopping never waits for an idle kept-alive client.
    server_->set_keep_alive_max_count(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  std::thread thread_;
};

// Accepts, reads the first bytes (a TLS client's hello, a request), writes `reply` and closes
// the connection.
class HangUpServer {
 public:
  explicit HangUpServer(std::string reply = std::string()) : reply_(std::move(reply)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 8);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HangUpServer() {
    stop_.store(true);
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void Serve() {
    while (!stop_.load()) {
      pollfd item{listener_, POLLIN, 0};
      if (poll(&item, 1, 20) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      char buffer[512];
      pollfd hello{client, POLLIN, 0};
      if (poll(&hello, 1, 2000) > 0) (void)!read(client, buffer, sizeof(buffer));
      if (!reply_.empty()) (void)!write(client, reply_.data(), reply_.size());
      close(client);
    }
  }

  const std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A listener whose accept queue is full and never drained: the kernel drops further SYNs, so a
// connection to it neither succeeds nor is refused until the client gives up.
class FullBacklogPort {
 public:
  FullBacklogPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&address), length);
  }
  ~FullBacklogPort() {
    close(filler_);
    close(listener_);
  }
  FullBacklogPort(const FullBacklogPort&) = delete;
  FullBacklogPort& operator=(const FullBacklogPort&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
inline int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace host::linux_host

#endif  // TESTS_HOST_TEST_SERVERS_H_

// LocalHttpServer: an HTTP server on 127.0.0.1 for one test, on a thread of its own. It keeps
// every request it receives and answers each with the configured status and body, or, when
// told to stay silent, accepts and never answers until it is destroyed.
#ifndef TESTS_HOST_LOCAL_HTTP_SERVER_H_
#define TESTS_HOST_LOCAL_HTTP_SERVER_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace host::linux_host {

class LocalHttpServer {
 public:
  LocalHttpServer(int status, std::string body, bool silent = false)
      : status_(status), body_(std::move(body)), silent_(silent) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~LocalHttpServer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }

  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  uint16_t port() const { return port_; }

  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  // Waits for `fd` to be readable, checking for the end every 20 ms.
  bool WaitReadable(int fd) {
    while (!stop_.load()) {
      pollfd item{fd, POLLIN, 0};
      if (poll(&item, 1, 20) > 0) return true;
    }
    return false;
  }

  void Serve() {
    std::vector<int> held;
    while (WaitReadable(listener_)) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const std::string request = ReadRequest(client);
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(request);
      }
      if (silent_) {
        held.push_back(client);
        continue;
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                 " Status\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                                 body_;
      (void)!write(client, answer.data(), answer.size());
      close(client);
    }
    for (int fd : held) close(fd);
  }

  // The head and, by its Content-Length, the body.
  std::string ReadRequest(int fd) {
    std::string text;
    char buffer[4096];
    size_t wanted = std::string::npos;
    while (text.size() < wanted && WaitReadable(fd)) {
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      const size_t head_end = text.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      size_t body_length = 0;
      const size_t at = text.find("Content-Length: ");
      if (at != std::string::npos && at < head_end) body_length = std::stoul(text.substr(at + 16));
      wanted = head_end + 4 + body_length;
    }
    return text;
  }

  const int status_;
  const std::string body_;
  const bool silent_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;  // guarded by mu_
};

}  // namespace host::linux_host

#endif  // TESTS_HOST_LOCAL_HTTP_SERVER_H_

#include "netdiag/media_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "http/trust_store.h"
#include "media/stun_message.h"

namespace host::linux_host::netdiag {
namespace {

constexpr size_t kDatagramMax = 65536;
constexpr size_t kReadChunk = 16384;

MediaConnection::Failure MediaSocketFailure(int error) {
  MediaConnection::Failure failure;
  failure.detail = std::strerror(error);
  switch (error) {
    case ECONNREFUSED:
    case ECONNRESET:
      failure.outcome = MediaOutcome::kUnreachable;
      failure.reason = MediaFailure::kPortBlocked;
      break;
    case ETIMEDOUT:
      failure.outcome = MediaOutcome::kNoAnswer;
      failure.reason = MediaFailure::kPortBlocked;
      break;
    default:
      failure.outcome = MediaOutcome::kUnreachable;
      break;
  }
  return failure;
}

std::string OpenSslText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string();
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  return text;
}

}  // namespace

MediaConnection::MediaConnection(ProberLoop& loop, Kind kind, const IpAddress& target,
                                 std::string server_name, Handlers handlers)
    : loop_(loop),
      kind_(kind),
      target_(target),
      server_name_(std::move(server_name)),
      handlers_(std::move(handlers)) {}

MediaConnection::~MediaConnection() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  if (fd_ >= 0) {
    loop_.Unwatch(fd_);
    close(fd_);
  }
}

bool MediaConnection::Open(Failure* failure) {
  const int domain = target_.family == IpFamily::kV6 ? AF_INET6 : AF_INET;
  const int type = kind_ == Kind::kUdp ? SOCK_DGRAM : SOCK_STREAM;
  fd_ = socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    *failure = MediaSocketFailure(errno);
    return false;
  }
  if (kind_ != Kind::kUdp) {
    // Media frames are small and timed: none may wait for the next one.
    const int on = 1;
    if (setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
      *failure = MediaSocketFailure(errno);
      return false;
    }
  }
  if (connect(fd_, target_.sockaddr_ptr(), target_.length) != 0 && errno != EINPROGRESS) {
    *failure = MediaSocketFailure(errno);
    return false;
  }
  connected_ = kind_ == Kind::kUdp;
  const uint32_t events = EPOLLIN | EPOLLERR | (kind_ == Kind::kUdp ? 0u : uint32_t{EPOLLOUT});
  if (!loop_.Watch(fd_, [this](uint32_t ready) { OnEvents(ready); }, events)) {
    *failure = MediaSocketFailure(errno);
    return false;
  }
  return true;
}

void MediaConnection::Close() {
  if (failed_) return;
  failed_ = true;
  if (fd_ >= 0) loop_.Unwatch(fd_);
}

void MediaConnection::Send(const std::vector<uint8_t>& bytes) {
  if (failed_) return;
  if (kind_ == Kind::kUdp) {
    // A datagram that finds no room is a lost probe, as on the path itself.
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno == ECONNREFUSED) {
      Fail(MediaSocketFailure(errno));
    }
    return;
  }
  outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
  if (connected_) Flush();
}

void MediaConnection::OnEvents(uint32_t events) {
  if (failed_) return;
  if (kind_ == Kind::kUdp) {
    ReadDatagrams();
    return;
  }
  if (!tcp_up_) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      Fail(MediaSocketFailure(error));
      return;
    }
    if ((events & (EPOLLOUT | EPOLLIN)) == 0) return;
    tcp_up_ = true;
    OnConnected();
    return;
  }
  if (!connected_) {
    ContinueHandshake();
    return;
  }
  if ((events & EPOLLOUT) != 0) Flush();
  if (!failed_ && (events & (EPOLLIN | EPOLLERR)) != 0) ReadStream();
}

void MediaConnection::OnConnected() {
  if (kind_ == Kind::kTcp) {
    connected_ = true;
    WantWrite(!outbox_.empty());
    if (handlers_.on_open) handlers_.on_open();
    if (!failed_) Flush();
    return;
  }
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) {
    Fail({MediaOutcome::kTlsFailure, MediaFailure::kTlsFailed, OpenSslText()});
    return;
  }
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  // The outbox grows while a write waits for room.
  SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!TrustStore::FromEnvironment().AddTo(SSL_CTX_get_cert_store(ctx_), &trust_error_)) {
    Fail({MediaOutcome::kTlsFailure, MediaFailure::kTlsFailed, trust_error_});
    return;
  }
  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) {
    Fail({MediaOutcome::kTlsFailure, MediaFailure::kTlsFailed, OpenSslText()});
    return;
  }
  const bool literal = IpAddress::FromText(server_name_).has_value();
  const bool named =
      literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), server_name_.c_str()) == 1
              : SSL_set1_host(ssl_, server_name_.c_str()) == 1 &&
                    SSL_set_tlsext_host_name(ssl_, server_name_.c_str()) == 1;
  if (!named) {
    Fail({MediaOutcome::kTlsFailure, MediaFailure::kTlsFailed, OpenSslText()});
    return;
  }
  SSL_set_connect_state(ssl_);
  ContinueHandshake();
}

void MediaConnection::ContinueHandshake() {
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    connected_ = true;
    WantWrite(!outbox_.empty());
    if (handlers_.on_open) handlers_.on_open();
    if (!failed_) Flush();
    return;
  }
  const int error = SSL_get_error(ssl_, result);
  if (error == SSL_ERROR_WANT_READ) {
    WantWrite(false);
  } else if (error == SSL_ERROR_WANT_WRITE) {
    WantWrite(true);
  } else {
    Fail(TlsFailure());
  }
}

MediaConnection::Failure MediaConnection::TlsFailure() const {
  Failure failure{MediaOutcome::kTlsFailure, MediaFailure::kTlsFailed, OpenSslText()};
  const long verify = SSL_get_verify_result(ssl_);
  if (verify != X509_V_OK) {
    failure.reason = MediaFailure::kCertificateUntrusted;
    failure.detail =
        std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
  } else if (failure.detail.empty()) {
    failure.detail = "the server closed the connection during the TLS handshake";
  }
  return failure;
}

void MediaConnection::ReadDatagrams() {
  uint8_t buffer[kDatagramMax];
  for (;;) {
    const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      // A port-unreachable from the path or the host says the port is closed.
      Fail(MediaSocketFailure(errno));
      return;
    }
    handlers_.on_frame(buffer, static_cast<size_t>(got), SteadyClock::now());
    if (failed_) return;
  }
}

void MediaConnection::ReadStream() {
  uint8_t buffer[kReadChunk];
  for (;;) {
    ssize_t got = 0;
    if (ssl_ != nullptr) {
      const int result = SSL_read(ssl_, buffer, sizeof(buffer));
      if (result <= 0) {
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
        Fail({MediaOutcome::kTlsFailure, MediaFailure::kServerSilent,
              "the server closed the TLS connection"});
        return;
      }
      got = result;
    } else {
      got = recv(fd_, buffer, sizeof(buffer), 0);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      if (got < 0) {
        Fail(MediaSocketFailure(errno));
        return;
      }
      if (got == 0) {
        Fail({MediaOutcome::kNoAnswer, MediaFailure::kServerSilent,
              "the server closed the connection"});
        return;
      }
    }
    inbox_.insert(inbox_.end(), buffer, buffer + got);
  }
  TakeFrames();
}

void MediaConnection::TakeFrames() {
  const SteadyTime now = SteadyClock::now();
  size_t at = 0;
  while (!failed_) {
    const std::optional<size_t> length =
        media::StreamFrameLength(inbox_.data() + at, inbox_.size() - at);
    if (!length) {
      Fail({MediaOutcome::kRefused, MediaFailure::kServerRefused,
            "the server does not speak STUN on this port"});
      return;
    }
    if (*length == 0 || *length > inbox_.size() - at) break;
    handlers_.on_frame(inbox_.data() + at, *length, now);
    at += *length;
  }
  if (!failed_) inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<ptrdiff_t>(at));
}

void MediaConnection::Flush() {
  while (!outbox_.empty() && !failed_) {
    ssize_t sent = 0;
    if (ssl_ != nullptr) {
      const int result = SSL_write(ssl_, outbox_.data(), static_cast<int>(outbox_.size()));
      if (result <= 0) {
        const int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) break;
        Fail({MediaOutcome::kTlsFailure, MediaFailure::kTlsFailed, OpenSslText()});
        return;
      }
      sent = result;
    } else {
      sent = send(fd_, outbox_.data(), outbox_.size(), MSG_NOSIGNAL);
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      if (sent < 0) {
        Fail(MediaSocketFailure(errno));
        return;
      }
    }
    outbox_.erase(outbox_.begin(), outbox_.begin() + sent);
  }
  if (!failed_) WantWrite(!outbox_.empty());
}

void MediaConnection::WantWrite(bool want) {
  loop_.Rewatch(fd_, EPOLLIN | EPOLLERR | (want ? uint32_t{EPOLLOUT} : 0u));
}

void MediaConnection::Fail(Failure failure) {
  if (failed_) return;
  failed_ = true;
  loop_.Unwatch(fd_);
  handlers_.on_failure(failure);
}

}  // namespace host::linux_host::netdiag

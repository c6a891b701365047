// MediaConnection: one socket of the media run towards a STUN or TURN server, on the prober
// loop: a connected UDP socket, a TCP stream, or TLS over TCP checked against the host's one
// trust store (the store of the HTTP visits) and the server's name or address. Datagrams and
// stream frames (STUN messages, ChannelData) reach on_frame one at a time with their receive
// time. Failures are said once, in the contract's words, with the system's or TLS library's
// text.
//
// Thread-safety: prober thread only. Destroying it closes the socket; no handler runs after.
// Handlers may destroy the connection only from a later turn of the loop.
#ifndef HOST_LINUX_NETDIAG_MEDIA_CONNECTION_H_
#define HOST_LINUX_NETDIAG_MEDIA_CONNECTION_H_

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "netdiag/icmp_socket.h"
#include "netdiag/media_probe.h"
#include "netdiag/prober_loop.h"

namespace host::linux_host::netdiag {

class MediaConnection {
 public:
  enum class Kind { kUdp, kTcp, kTls };
  struct Failure {
    MediaOutcome outcome = MediaOutcome::kUnreachable;
    MediaFailure reason = MediaFailure::kNone;
    std::string detail;
  };
  struct Handlers {
    std::function<void()> on_open;  // TCP connected / TLS handshake done; never for UDP
    std::function<void(const uint8_t* data, size_t size, SteadyTime at)> on_frame;
    std::function<void(const Failure& failure)> on_failure;
  };

  MediaConnection(ProberLoop& loop, Kind kind, const IpAddress& target, std::string server_name,
                  Handlers handlers);
  ~MediaConnection();
  MediaConnection(const MediaConnection&) = delete;
  MediaConnection& operator=(const MediaConnection&) = delete;

  // Opens the socket and starts connecting; false (and `failure` says why) when it cannot. A
  // UDP connection is usable at once.
  bool Open(Failure* failure);
  // Ends the connection without a word: no handler runs from here on. Destroy it on a later
  // turn of the loop when this is called from one of its handlers.
  void Close();
  // Queues `bytes`; what the socket does not take now goes when it is writable.
  void Send(const std::vector<uint8_t>& bytes);

 private:
  void OnEvents(uint32_t events);
  void OnConnected();
  void ContinueHandshake();
  void ReadDatagrams();
  void ReadStream();
  void TakeFrames();
  void Flush();
  void WantWrite(bool want);
  void Fail(Failure failure);
  Failure TlsFailure() const;

  ProberLoop& loop_;
  const Kind kind_;
  const IpAddress target_;
  const std::string server_name_;
  const Handlers handlers_;
  int fd_ = -1;
  bool connected_ = false;  // TCP connected (and, for TLS, the handshake done)
  bool tcp_up_ = false;
  bool failed_ = false;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::vector<uint8_t> inbox_;   // stream bytes not yet framed
  std::vector<uint8_t> outbox_;  // bytes not yet taken by the socket
  std::string trust_error_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_MEDIA_CONNECTION_H_

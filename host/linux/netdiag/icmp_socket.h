// IcmpSocket: one ICMP (IPv4) or ICMPv6 socket of a probe run. It opens a datagram ("ping")
// socket where net.ipv4.ping_group_range lets this process, and a raw socket otherwise, as
// iputils ping chooses; sends echo requests with a chosen TTL / hop limit; and reads replies and
// ICMP errors with the kernel's receive time stamp (SO_TIMESTAMPNS). Datagram sockets get their
// ICMP errors through the error queue (IP_RECVERR), raw sockets as plain packets.
//
// Thread-safety: one thread at a time (the prober thread). Owns its descriptor.
#ifndef HOST_LINUX_NETDIAG_ICMP_SOCKET_H_
#define HOST_LINUX_NETDIAG_ICMP_SOCKET_H_

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "netdiag/icmp_packet.h"
#include "netdiag/net_diagnostic.h"

namespace host::linux_host::netdiag {

// An address of either family with its text.
struct IpAddress {
  IpFamily family = IpFamily::kV4;
  sockaddr_storage storage{};
  socklen_t length = 0;

  // Parses a literal (no brackets, no scope); nullopt when it is none of `family`'s.
  static std::optional<IpAddress> FromText(const std::string& text);
  static IpAddress FromSockaddr(const sockaddr* address, socklen_t length);
  std::string ToText() const;
  const sockaddr* sockaddr_ptr() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// What one received message says about which probe.
struct ReceivedIcmp {
  IcmpMessage message;
  std::string from;                                   // the replier's address
  std::chrono::system_clock::time_point received_at;  // the kernel's stamp
  std::optional<int> hop_limit;                       // TTL / hop limit of the reply, when known
};

// Why no ICMP socket could be had, in the library's code and the system's words.
struct SocketFailure {
  SniffError error = SniffError::kSocketUnusable;
  std::string text;  // names each kind tried and what refused it
};

class IcmpSocket {
 public:
  enum class Kind { kDatagram, kRaw };

  // Opens a socket for `family` with every option a run relies on: a datagram socket, or a raw
  // one where the datagram socket is not permitted or lacks an option. Null with `*failure`
  // (when given) set when neither kind is usable.
  static std::unique_ptr<IcmpSocket> Open(IpFamily family, SocketFailure* failure);
  // Whether this process may open any ICMP socket of `family`.
  static bool CanProbe(IpFamily family);
  ~IcmpSocket();
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  int fd() const { return fd_; }
  Kind kind() const { return kind_; }
  IpFamily family() const { return family_; }
  // The echo identifier replies carry: the kernel's choice for a datagram socket.
  uint16_t identifier() const { return identifier_; }

  // Sends an echo request; 0 or the errno of the failure. `*sent_at` is stamped immediately
  // before the send, on the clock of the receive stamps.
  int SendEcho(const IpAddress& to, uint16_t sequence, int ttl,
               std::chrono::system_clock::time_point* sent_at);
  // Reads every pending message (the error queue too) and hands each one that belongs to this
  // socket's identifier to `on_message`.
  void Drain(const std::function<void(const ReceivedIcmp&)>& on_message);

 private:
  IcmpSocket(int fd, Kind kind, IpFamily family, uint16_t identifier);
  static std::unique_ptr<IcmpSocket> OpenKind(IpFamily family, Kind kind, std::string* refusal,
                                              bool* permission_denied);
  bool ReadOne(bool error_queue, const std::function<void(const ReceivedIcmp&)>& on_message);

  const int fd_;
  const Kind kind_;
  const IpFamily family_;
  const uint16_t identifier_;
};

// The source address the kernel would choose for `to`; empty when there is no route.
std::string SourceAddressFor(const IpAddress& to);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_ICMP_SOCKET_H_

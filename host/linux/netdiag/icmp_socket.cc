#include "netdiag/icmp_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace host::linux_host::netdiag {
namespace {

constexpr size_t kPayloadSize = 56;  // 64-byte messages, as ping sends by default
constexpr int kSendAttempts = 3;     // pending errors of earlier probes, then ours

int Domain(IpFamily family) { return family == IpFamily::kV4 ? AF_INET : AF_INET6; }
int Protocol(IpFamily family) {
  return family == IpFamily::kV4 ? static_cast<int>(IPPROTO_ICMP)
                                 : static_cast<int>(IPPROTO_ICMPV6);
}

// The options a run relies on; a socket without any of them is not used. Answers the name of
// the first option the socket refused (errno set), or null.
const char* SetOptions(int fd, IpFamily family, IcmpSocket::Kind kind) {
  const bool v4 = family == IpFamily::kV4;
  const bool datagram = kind == IcmpSocket::Kind::kDatagram;
  const int on = 1;
  const auto set = [fd](int level, int name, const void* value, socklen_t size) {
    return setsockopt(fd, level, name, value, size) == 0;
  };
  // Kernel receive stamps make the round-trip times.
  if (!set(SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on))) return "SO_TIMESTAMPNS";
  // The reply's TTL / hop limit.
  if (v4 && !set(IPPROTO_IP, IP_RECVTTL, &on, sizeof(on))) return "IP_RECVTTL";
  if (!v4 && !set(IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof(on))) return "IPV6_RECVHOPLIMIT";
  // Without the error queue a datagram socket never sees time-exceeded: every hop would time out.
  if (datagram && v4 && !set(IPPROTO_IP, IP_RECVERR, &on, sizeof(on))) return "IP_RECVERR";
  if (datagram && !v4 && !set(IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on))) return "IPV6_RECVERR";
  if (datagram) return nullptr;
  // Raw sockets see every ICMP message of the machine; let only the three kinds we read through.
  if (v4) {
    icmp_filter filter{};
    filter.data =
        ~((1U << ICMP_ECHOREPLY) | (1U << ICMP_DEST_UNREACH) | (1U << ICMP_TIME_EXCEEDED));
    return set(SOL_RAW, ICMP_FILTER, &filter, sizeof(filter)) ? nullptr : "ICMP_FILTER";
  }
  icmp6_filter filter{};
  ICMP6_FILTER_SETBLOCKALL(&filter);
  ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
  ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
  ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
  return set(IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof(filter)) ? nullptr : "ICMP6_FILTER";
}

// The kernel picks a datagram socket's identifier when it binds the socket to port 0.
bool BindDatagram(int fd, IpFamily family, uint16_t* identifier) {
  sockaddr_storage local{};
  local.ss_family = static_cast<sa_family_t>(Domain(family));
  const socklen_t size = family == IpFamily::kV4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), size) != 0) return false;
  socklen_t length = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  const in_port_t port = family == IpFamily::kV4
                             ? reinterpret_cast<sockaddr_in*>(&local)->sin_port
                             : reinterpret_cast<sockaddr_in6*>(&local)->sin6_port;
  *identifier = ntohs(port);
  return true;
}

uint16_t NextRawIdentifier() {
  static std::atomic<uint32_t> next{static_cast<uint32_t>(getpid()) * 7919U};
  return static_cast<uint16_t>(next.fetch_add(1));
}

std::optional<IcmpKind> ErrorKind(IpFamily family, uint8_t type) {
  if (family == IpFamily::kV4) {
    if (type == ICMP_TIME_EXCEEDED) return IcmpKind::kTimeExceeded;
    if (type == ICMP_DEST_UNREACH) return IcmpKind::kUnreachable;
  } else {
    if (type == ICMP6_TIME_EXCEEDED) return IcmpKind::kTimeExceeded;
    if (type == ICMP6_DST_UNREACH) return IcmpKind::kUnreachable;
  }
  return std::nullopt;
}

}  // namespace

std::optional<IpAddress> IpAddress::FromText(const std::string& text) {
  IpAddress address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
  if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    address.length = sizeof(sockaddr_in);
    return address;
  }
  address.storage = {};
  if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    address.family = IpFamily::kV6;
    address.length = sizeof(sockaddr_in6);
    return address;
  }
  return std::nullopt;
}

IpAddress IpAddress::FromSockaddr(const sockaddr* address, socklen_t length) {
  IpAddress result;
  if (address == nullptr || length > sizeof(result.storage)) return result;
  std::memcpy(&result.storage, address, length);
  result.length = length;
  result.family = address->sa_family == AF_INET6 ? IpFamily::kV6 : IpFamily::kV4;
  return result;
}

std::string IpAddress::ToText() const {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (storage.ss_family == AF_INET) {
    raw = &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr;
  } else if (storage.ss_family == AF_INET6) {
    raw = &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr;
  }
  if (raw == nullptr || inet_ntop(storage.ss_family, raw, text, sizeof(text)) == nullptr) return "";
  return text;
}

std::unique_ptr<IcmpSocket> IcmpSocket::Open(IpFamily family, SocketFailure* failure) {
  std::string datagram_refusal;
  std::string raw_refusal;
  bool datagram_denied = false;
  bool raw_denied = false;
  std::unique_ptr<IcmpSocket> socket =
      OpenKind(family, Kind::kDatagram, &datagram_refusal, &datagram_denied);
  if (socket == nullptr) socket = OpenKind(family, Kind::kRaw, &raw_refusal, &raw_denied);
  if (socket != nullptr || failure == nullptr) return socket;
  failure->error =
      datagram_denied && raw_denied ? SniffError::kPermission : SniffError::kSocketUnusable;
  failure->text = "no usable ICMP socket: datagram socket: " + datagram_refusal +
                  "; raw socket: " + raw_refusal;
  return nullptr;
}

std::unique_ptr<IcmpSocket> IcmpSocket::OpenKind(IpFamily family, Kind kind, std::string* refusal,
                                                 bool* permission_denied) {
  const int type = (kind == Kind::kDatagram ? SOCK_DGRAM : SOCK_RAW) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  const int fd = socket(Domain(family), type, Protocol(family));
  if (fd < 0) {
    *permission_denied = errno == EPERM || errno == EACCES;
    *refusal = strerror(errno);
    return nullptr;
  }
  uint16_t identifier = kind == Kind::kRaw ? NextRawIdentifier() : 0;
  const char* refused = nullptr;
  if (kind == Kind::kDatagram && !BindDatagram(fd, family, &identifier)) refused = "bind";
  if (refused == nullptr) refused = SetOptions(fd, family, kind);
  if (refused != nullptr) {
    *refusal = std::string(refused) + " refused: " + strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<IcmpSocket>(new IcmpSocket(fd, kind, family, identifier));
}

bool IcmpSocket::CanProbe(IpFamily family) { return Open(family, nullptr) != nullptr; }

IcmpSocket::IcmpSocket(int fd, Kind kind, IpFamily family, uint16_t identifier)
    : fd_(fd), kind_(kind), family_(family), identifier_(identifier) {}

IcmpSocket::~IcmpSocket() { close(fd_); }

int IcmpSocket::SendEcho(const IpAddress& to, uint16_t sequence, int ttl,
                         std::chrono::system_clock::time_point* sent_at) {
  const bool v4 = family_ == IpFamily::kV4;
  if (setsockopt(fd_, v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_TTL : IPV6_UNICAST_HOPS, &ttl,
                 sizeof(ttl)) != 0) {
    return errno;
  }
  const std::vector<uint8_t> packet =
      BuildEchoRequest(family_, identifier_, sequence, kPayloadSize);
  // An ICMP error that arrived for an earlier probe is left on the socket as a pending error,
  // and the next send fails with it once (and clears it); only a send that fails again is ours.
  int error = 0;
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    *sent_at = std::chrono::system_clock::now();
    if (sendto(fd_, packet.data(), packet.size(), MSG_DONTWAIT, to.sockaddr_ptr(), to.length) >=
        0) {
      return 0;
    }
    error = errno;
  }
  return error;
}

void IcmpSocket::Drain(const std::function<void(const ReceivedIcmp&)>& on_message) {
  // The error queue first: reading it clears the pending socket error that would otherwise
  // fail the next plain read. Bounded, so a flood cannot hold the prober thread; epoll is
  // level-triggered and calls again for the rest.
  int budget = 256;
  if (kind_ == Kind::kDatagram) {
    while (budget-- > 0 && ReadOne(true, on_message)) {
    }
  }
  while (budget-- > 0 && ReadOne(false, on_message)) {
  }
}

bool IcmpSocket::ReadOne(bool error_queue,
                         const std::function<void(const ReceivedIcmp&)>& on_message) {
  uint8_t data[2048];
  alignas(cmsghdr) uint8_t control[512];
  sockaddr_storage from{};
  iovec io{data, sizeof(data)};
  msghdr header{};
  header.msg_name = &from;
  header.msg_namelen = sizeof(from);
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  const ssize_t size = recvmsg(fd_, &header, MSG_DONTWAIT | (error_queue ? MSG_ERRQUEUE : 0));
  // A pending socket error (a datagram socket's ICMP error) fails one read and is consumed.
  if (size < 0) return errno != EAGAIN && errno != EWOULDBLOCK;

  ReceivedIcmp received;
  const sock_extended_err* extended = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
      received.received_at = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
    } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ||
               (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)) {
      int hops = 0;
      std::memcpy(&hops, CMSG_DATA(c), sizeof(hops));
      received.hop_limit = hops;
    } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
               (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
      extended = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    }
  }
  if (received.received_at == std::chrono::system_clock::time_point()) {
    received.received_at = std::chrono::system_clock::now();
  }

  std::optional<IcmpMessage> message;
  if (error_queue) {
    if (extended == nullptr ||
        (extended->ee_origin != SO_EE_ORIGIN_ICMP && extended->ee_origin != SO_EE_ORIGIN_ICMP6)) {
      return true;
    }
    const std::optional<IcmpKind> kind = ErrorKind(family_, extended->ee_type);
    message = ParseOwnEchoRequest(family_, data, static_cast<size_t>(size));
    if (!kind || !message) return true;
    message->kind = *kind;
    message->code = extended->ee_code;
    const sockaddr* offender = SO_EE_OFFENDER(extended);
    received.from =
        IpAddress::FromSockaddr(
            offender, family_ == IpFamily::kV4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6))
            .ToText();
  } else {
    const bool with_ip_header = kind_ == Kind::kRaw && family_ == IpFamily::kV4;
    message = ParseIcmpMessage(family_, with_ip_header, data, static_cast<size_t>(size));
    if (!message) return true;
    received.from =
        IpAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&from), header.msg_namelen).ToText();
    if (message->ttl) received.hop_limit = *message->ttl;
  }
  // A datagram socket only ever sees its own identifier (the kernel demultiplexes).
  if (kind_ == Kind::kRaw && message->identifier != identifier_) return true;
  received.message = *message;
  on_message(received);
  return true;
}

std::string SourceAddressFor(const IpAddress& to) {
  const int fd = socket(to.storage.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  IpAddress probe = to;
  if (to.family == IpFamily::kV4) {
    reinterpret_cast<sockaddr_in*>(&probe.storage)->sin_port = htons(1);
  } else {
    reinterpret_cast<sockaddr_in6*>(&probe.storage)->sin6_port = htons(1);
  }
  std::string text;
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  if (connect(fd, probe.sockaddr_ptr(), probe.length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    text = IpAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&local), length).ToText();
  }
  close(fd);
  return text;
}

}  // namespace host::linux_host::netdiag

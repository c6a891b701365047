#include "netdiag/port_probe_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <netinet/icmp6.h>
#include <netinet/ip_icmp.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace host::linux_host::netdiag {
namespace {

constexpr size_t kUdpPayloadSize = 32;  // as traceroute sends

using SystemTime = std::chrono::system_clock::time_point;

bool Set(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof(value)) == 0;
}

// Every option the probe relies on; false (errno set) when one is refused.
bool SetOptions(int fd, uint32_t protocol, IpFamily family, int ttl) {
  const bool v4 = family == IpFamily::kV4;
  const int ip = v4 ? IPPROTO_IP : IPPROTO_IPV6;
  if (!Set(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1)) return false;
  if (!Set(fd, ip, v4 ? IP_RECVERR : IPV6_RECVERR, 1)) return false;
  if (!Set(fd, ip, v4 ? IP_RECVTTL : IPV6_RECVHOPLIMIT, 1)) return false;
  if (!Set(fd, ip, v4 ? IP_TTL : IPV6_UNICAST_HOPS, ttl)) return false;
  if (protocol != kProbeProtocolTcp) return true;
  if (!Set(fd, IPPROTO_TCP, TCP_SYNCNT, 1)) return false;
  const linger reset{1, 0};
  return setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset)) == 0;
}

IpAddress WithPort(const IpAddress& to, uint16_t port) {
  IpAddress address = to;
  if (to.family == IpFamily::kV4) {
    reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
  } else {
    reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
  }
  return address;
}

std::optional<AnswerKind> IcmpErrorKind(const sock_extended_err& error) {
  if (error.ee_origin == SO_EE_ORIGIN_ICMP) {
    if (error.ee_type == ICMP_TIME_EXCEEDED) return AnswerKind::kTimeExceeded;
    if (error.ee_type == ICMP_DEST_UNREACH) return AnswerKind::kUnreachable;
  } else if (error.ee_origin == SO_EE_ORIGIN_ICMP6) {
    if (error.ee_type == ICMP6_TIME_EXCEEDED) return AnswerKind::kTimeExceeded;
    if (error.ee_type == ICMP6_DST_UNREACH) return AnswerKind::kUnreachable;
  }
  return std::nullopt;
}

// One ICMP error from the socket's error queue: a time-exceeded or unreachable about our probe.
std::optional<ProbeAnswer> ReadIcmpError(int fd, IpFamily family) {
  uint8_t data[512];
  alignas(cmsghdr) uint8_t control[512];
  iovec io{data, sizeof(data)};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  if (recvmsg(fd, &header, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return std::nullopt;
  ProbeAnswer answer;
  std::optional<AnswerKind> kind;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
      answer.received_at = SystemTime(std::chrono::duration_cast<SystemTime::duration>(
          std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
    } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) ||
               (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT)) {
      int hops = 0;
      std::memcpy(&hops, CMSG_DATA(c), sizeof(hops));
      answer.hop_limit = hops;
    } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
               (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
      sock_extended_err error{};
      std::memcpy(&error, CMSG_DATA(c), sizeof(error));
      kind = IcmpErrorKind(error);
      answer.code = error.ee_code;
      const auto* offender =
          reinterpret_cast<const sockaddr*>(CMSG_DATA(c) + sizeof(sock_extended_err));
      answer.from =
          IpAddress::FromSockaddr(
              offender, family == IpFamily::kV4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6))
              .ToText();
    }
  }
  if (!kind) return std::nullopt;
  answer.kind = *kind;
  if (answer.received_at == SystemTime()) answer.received_at = std::chrono::system_clock::now();
  return answer;
}

}  // namespace

std::unique_ptr<PortProbeSocket> PortProbeSocket::Send(uint32_t protocol, const IpAddress& to,
                                                       uint16_t port, int ttl, SystemTime* sent_at,
                                                       int* error) {
  const int type =
      (protocol == kProbeProtocolTcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  const int fd = socket(to.family == IpFamily::kV4 ? AF_INET : AF_INET6, type, 0);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  std::unique_ptr<PortProbeSocket> probe(new PortProbeSocket(fd, protocol, to));
  if (!SetOptions(fd, protocol, to.family, ttl)) {
    *error = errno;
    return nullptr;
  }
  const IpAddress destination = WithPort(to, port);
  *sent_at = std::chrono::system_clock::now();
  if (connect(fd, destination.sockaddr_ptr(), destination.length) != 0 && errno != EINPROGRESS) {
    *error = errno;
    return nullptr;
  }
  if (protocol == kProbeProtocolUdp) {
    const uint8_t payload[kUdpPayloadSize] = {};
    *sent_at = std::chrono::system_clock::now();
    if (send(fd, payload, sizeof(payload), MSG_DONTWAIT) < 0) {
      *error = errno;
      return nullptr;
    }
  }
  return probe;
}

PortProbeSocket::PortProbeSocket(int fd, uint32_t protocol, const IpAddress& to)
    : fd_(fd), protocol_(protocol), to_(to) {}

PortProbeSocket::~PortProbeSocket() { close(fd_); }

uint32_t PortProbeSocket::events() const {
  // A connect completes as writable; a reset or an ICMP error shows as an error.
  return protocol_ == kProbeProtocolTcp ? EPOLLOUT | EPOLLERR : EPOLLIN | EPOLLERR;
}

std::optional<ProbeAnswer> PortProbeSocket::Read(bool* spent) {
  *spent = false;
  return protocol_ == kProbeProtocolTcp ? ReadTcp(spent) : ReadUdp(spent);
}

std::optional<ProbeAnswer> PortProbeSocket::ReadTcp(bool* spent) {
  std::optional<ProbeAnswer> answer = ReadIcmpError(fd_, to_.family);
  int error = 0;
  socklen_t size = sizeof(error);
  // Reading SO_ERROR also clears the error an ICMP message left, so epoll stops reporting it.
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  tcp_info info{};
  size = sizeof(info);
  if (getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  *spent = info.tcpi_state != TCP_SYN_SENT;
  if (info.tcpi_total_retrans > 0) return std::nullopt;
  if (answer) return answer;
  if (error == ECONNREFUSED) {
    answer.emplace();
    answer->kind = AnswerKind::kPortClosed;
  } else if (error == 0 && info.tcpi_state == TCP_ESTABLISHED) {
    answer.emplace();
    answer->kind = AnswerKind::kPortOpen;
    // The kernel's sample of the handshake (the first one is the smoothed value itself).
    answer->kernel_rtt_ms = info.tcpi_rtt / 1000.0;
  } else {
    return std::nullopt;
  }
  answer->from = to_.ToText();
  answer->received_at = std::chrono::system_clock::now();
  return answer;
}

std::optional<ProbeAnswer> PortProbeSocket::ReadUdp(bool* spent) {
  if (std::optional<ProbeAnswer> answer = ReadIcmpError(fd_, to_.family)) {
    *spent = true;
    return answer;
  }
  // A service on the port answered: the target is reached, as traceroute counts it.
  uint8_t data[512];
  const ssize_t size = recv(fd_, data, sizeof(data), MSG_DONTWAIT);
  if (size < 0) return std::nullopt;
  *spent = true;
  ProbeAnswer answer;
  answer.kind = AnswerKind::kPortOpen;
  answer.from = to_.ToText();
  answer.received_at = std::chrono::system_clock::now();
  return answer;
}

}  // namespace host::linux_host::netdiag

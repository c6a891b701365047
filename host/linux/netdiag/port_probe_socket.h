// PortProbeSocket: one TCP or UDP probe on a socket of its own: a non-blocking connect (a SYN)
// or one datagram to the port, with the probe's TTL / hop limit. Its own source port is what
// the kernel matches an ICMP error's quoted header to, so an answer on this socket is this
// probe's and no other process's. Needs no privilege: ICMP errors come from the error queue
// (IP_RECVERR / IPV6_RECVERR).
//
// The kernel retries an unanswered SYN by itself (once: TCP_SYNCNT 1). An answer after that
// retry is not counted: it may answer the retry, whose time and existence are not the probe's.
//
// Thread-safety: one thread at a time (the prober thread). Owns its descriptor; closing a TCP
// probe resets the connection rather than leaving it to linger.
#ifndef HOST_LINUX_NETDIAG_PORT_PROBE_SOCKET_H_
#define HOST_LINUX_NETDIAG_PORT_PROBE_SOCKET_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "netdiag/icmp_socket.h"
#include "netdiag/probe_answer.h"

namespace host::linux_host::netdiag {

class PortProbeSocket {
 public:
  // Opens a socket of `protocol` (tcp or udp) and sends the probe to `to`:`port` with `ttl`.
  // Null with `*error` set to the errno when the socket cannot be had or the send fails.
  static std::unique_ptr<PortProbeSocket> Send(uint32_t protocol, const IpAddress& to,
                                               uint16_t port, int ttl,
                                               std::chrono::system_clock::time_point* sent_at,
                                               int* error);
  ~PortProbeSocket();
  PortProbeSocket(const PortProbeSocket&) = delete;
  PortProbeSocket& operator=(const PortProbeSocket&) = delete;

  int fd() const { return fd_; }
  // The epoll events that say something happened to the probe.
  uint32_t events() const;
  // What the socket learned about its probe (its `sequence` left 0); none while it still waits,
  // or when what happened does not count. `*spent` is set once nothing more can count.
  std::optional<ProbeAnswer> Read(bool* spent);

 private:
  PortProbeSocket(int fd, uint32_t protocol, const IpAddress& to);
  std::optional<ProbeAnswer> ReadTcp(bool* spent);
  std::optional<ProbeAnswer> ReadUdp(bool* spent);

  const int fd_;
  const uint32_t protocol_;
  const IpAddress to_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PORT_PROBE_SOCKET_H_

// ProbeTarget: the host part of what a sniffer is asked to probe. Takes a host name, an IPv4
// literal or an IPv6 literal with or without brackets, optionally with a scheme in front and a
// ":port" or "/path" behind (both ignored), and refuses anything that cannot be a host.
//
// Thread-safety: a plain value; stateless parsing, any thread.
#ifndef HOST_LINUX_NETDIAG_PROBE_TARGET_H_
#define HOST_LINUX_NETDIAG_PROBE_TARGET_H_

#include <optional>
#include <string>

#include "netdiag/icmp_socket.h"

namespace host::linux_host::netdiag {

struct ProbeTarget {
  std::string host;                  // name or literal, without brackets
  std::optional<IpAddress> literal;  // set when `host` is an address

  // nullopt for an empty, over-long or malformed target, or one with control characters.
  static std::optional<ProbeTarget> Parse(const std::string& url);
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBE_TARGET_H_

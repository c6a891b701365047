// Building ICMP/ICMPv6 echo requests and reading what comes back: echo replies, and time
// exceeded / destination unreachable errors that quote one of our echo requests. Pure functions
// over bytes: every length is checked before a header is read, and anything not understood is
// dropped (nullopt).
//
// Thread-safety: stateless; any thread.
#ifndef HOST_LINUX_NETDIAG_ICMP_PACKET_H_
#define HOST_LINUX_NETDIAG_ICMP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::linux_host::netdiag {

enum class IpFamily { kV4, kV6 };

enum class IcmpKind {
  kEchoReply,     // the probed host answered
  kTimeExceeded,  // a router dropped the probe when its TTL ran out
  kUnreachable,   // a router or the host refused the probe
};

// One ICMP message about one of our probes.
struct IcmpMessage {
  IcmpKind kind = IcmpKind::kEchoReply;
  uint8_t code = 0;            // ICMP code of the message
  uint16_t identifier = 0;     // echo identifier (of the reply, or of the quoted request)
  uint16_t sequence = 0;       // echo sequence number, likewise
  std::optional<uint8_t> ttl;  // TTL of the IPv4 header, when the bytes carry one
};

// An echo request of `payload_size` bytes after the 8-byte header; the IPv4 checksum is filled,
// the ICMPv6 one is left to the kernel (it covers a pseudo-header only the kernel knows).
std::vector<uint8_t> BuildEchoRequest(IpFamily family, uint16_t identifier, uint16_t sequence,
                                      size_t payload_size);

// Reads a received message. IPv4 raw sockets deliver the IP header first (`with_ip_header`);
// datagram sockets and ICMPv6 deliver the ICMP message alone.
std::optional<IcmpMessage> ParseIcmpMessage(IpFamily family, bool with_ip_header,
                                            const uint8_t* data, size_t size);

// Reads one of our own echo requests (the payload that a datagram socket's error queue returns
// with an ICMP error): its identifier and sequence as kind kEchoReply.
std::optional<IcmpMessage> ParseOwnEchoRequest(IpFamily family, const uint8_t* data, size_t size);

// The short text the records carry for an error message of `kind` and `code`.
std::string DescribeIcmpError(IpFamily family, IcmpKind kind, uint8_t code);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_ICMP_PACKET_H_

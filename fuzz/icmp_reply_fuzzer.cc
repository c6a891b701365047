// Feeds arbitrary bytes to the ICMP reply parser in every shape the sockets deliver them: IPv4
// with and without the IP header, ICMPv6, and a datagram socket's error-queue payload. The
// first byte chooses the shape; the parser must never read out of bounds or crash.
#include <cstddef>
#include <cstdint>

#include "netdiag/icmp_packet.h"

using host::linux_host::netdiag::IpFamily;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t shape = data[0];
  ++data;
  --size;
  const IpFamily family = (shape & 1) != 0 ? IpFamily::kV6 : IpFamily::kV4;
  const bool with_ip_header = (shape & 2) != 0;
  if ((shape & 4) != 0) {
    host::linux_host::netdiag::ParseOwnEchoRequest(family, data, size);
  } else if (auto message =
                 host::linux_host::netdiag::ParseIcmpMessage(family, with_ip_header, data, size)) {
    host::linux_host::netdiag::DescribeIcmpError(family, message->kind, message->code);
  }
  return 0;
}

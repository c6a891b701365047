#include "netdiag/icmp_packet.h"

namespace host::linux_host::netdiag {
namespace {

constexpr size_t kIcmpHeaderSize = 8;
constexpr size_t kIpv6HeaderSize = 40;
constexpr uint8_t kIpv6NextHeaderIcmp = 58;

struct TypeSet {
  uint8_t echo_request;
  uint8_t echo_reply;
  uint8_t unreachable;
  uint8_t time_exceeded;
};

const TypeSet& Types(IpFamily family) {
  static const TypeSet kV4{8, 0, 3, 11};
  static const TypeSet kV6{128, 129, 1, 3};
  return family == IpFamily::kV4 ? kV4 : kV6;
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint16_t InternetChecksum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += ReadU16(&bytes[i]);
  if (bytes.size() % 2 != 0) sum += static_cast<uint32_t>(bytes.back()) << 8;
  while (sum >> 16 != 0) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The IPv4 header's length when `data` starts with a well-formed one; 0 otherwise.
size_t Ipv4HeaderSize(const uint8_t* data, size_t size) {
  if (size < 20 || data[0] >> 4 != 4) return 0;
  const size_t length = static_cast<size_t>(data[0] & 0x0f) * 4;
  if (length < 20 || length > size || data[9] != 1 /* ICMP */) return 0;
  return length;
}

// The quoted echo request inside an error message's body (quoted IP header + 8 bytes).
std::optional<IcmpMessage> ParseQuotedRequest(IpFamily family, const uint8_t* data, size_t size) {
  size_t header = 0;
  if (family == IpFamily::kV4) {
    header = Ipv4HeaderSize(data, size);
  } else if (size >= kIpv6HeaderSize && data[0] >> 4 == 6 && data[6] == kIpv6NextHeaderIcmp) {
    header = kIpv6HeaderSize;
  }
  if (header == 0) return std::nullopt;
  return ParseOwnEchoRequest(family, data + header, size - header);
}

}  // namespace

std::vector<uint8_t> BuildEchoRequest(IpFamily family, uint16_t identifier, uint16_t sequence,
                                      size_t payload_size) {
  std::vector<uint8_t> packet(kIcmpHeaderSize + payload_size, 0);
  packet[0] = Types(family).echo_request;
  packet[4] = static_cast<uint8_t>(identifier >> 8);
  packet[5] = static_cast<uint8_t>(identifier);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  for (size_t i = 0; i < payload_size; ++i) packet[kIcmpHeaderSize + i] = static_cast<uint8_t>(i);
  if (family == IpFamily::kV4) {
    const uint16_t checksum = InternetChecksum(packet);
    packet[2] = static_cast<uint8_t>(checksum >> 8);
    packet[3] = static_cast<uint8_t>(checksum);
  }
  return packet;
}

std::optional<IcmpMessage> ParseIcmpMessage(IpFamily family, bool with_ip_header,
                                            const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  std::optional<uint8_t> ttl;
  if (family == IpFamily::kV4 && with_ip_header) {
    const size_t header = Ipv4HeaderSize(data, size);
    if (header == 0) return std::nullopt;
    ttl = data[8];
    data += header;
    size -= header;
  }
  if (size < kIcmpHeaderSize) return std::nullopt;
  const TypeSet& types = Types(family);
  const uint8_t type = data[0];
  std::optional<IcmpMessage> message;
  if (type == types.echo_reply) {
    message = IcmpMessage{IcmpKind::kEchoReply, data[1], ReadU16(data + 4), ReadU16(data + 6), {}};
  } else if (type == types.time_exceeded || type == types.unreachable) {
    message = ParseQuotedRequest(family, data + kIcmpHeaderSize, size - kIcmpHeaderSize);
    if (message) {
      message->kind =
          type == types.time_exceeded ? IcmpKind::kTimeExceeded : IcmpKind::kUnreachable;
      message->code = data[1];
    }
  }
  if (message) message->ttl = ttl;
  return message;
}

std::optional<IcmpMessage> ParseOwnEchoRequest(IpFamily family, const uint8_t* data, size_t size) {
  if (data == nullptr || size < kIcmpHeaderSize || data[0] != Types(family).echo_request) {
    return std::nullopt;
  }
  return IcmpMessage{IcmpKind::kEchoReply, 0, ReadU16(data + 4), ReadU16(data + 6), {}};
}

std::string DescribeIcmpError(IpFamily family, IcmpKind kind, uint8_t code) {
  if (kind == IcmpKind::kEchoReply) return "";
  if (kind == IcmpKind::kTimeExceeded) return "time exceeded";
  if (family == IpFamily::kV4) {
    switch (code) {
      case 0:
        return "network unreachable";
      case 1:
        return "host unreachable";
      case 3:
        return "port unreachable";
      case 9:
      case 10:
      case 13:
        return "administratively prohibited";
      default:
        return "destination unreachable";
    }
  }
  switch (code) {
    case 0:
      return "network unreachable";
    case 1:
      return "administratively prohibited";
    case 3:
      return "host unreachable";
    case 4:
      return "port unreachable";
    default:
      return "destination unreachable";
  }
}

}  // namespace host::linux_host::netdiag

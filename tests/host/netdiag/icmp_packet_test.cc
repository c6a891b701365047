// Reading and building ICMP/ICMPv6 messages: replies and the errors that quote our probes,
// with every truncation and foreign shape dropped.
#include "netdiag/icmp_packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::linux_host::netdiag {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ipv4Header(uint8_t ttl, uint8_t protocol = 1) {
  Bytes header(20, 0);
  header[0] = 0x45;
  header[8] = ttl;
  header[9] = protocol;
  return header;
}

Bytes Ipv6Header(uint8_t next_header = 58) {
  Bytes header(40, 0);
  header[0] = 0x60;
  header[6] = next_header;
  return header;
}

Bytes Icmp(uint8_t type, uint8_t code, uint16_t id, uint16_t sequence) {
  return {type,
          code,
          0,
          0,
          static_cast<uint8_t>(id >> 8),
          static_cast<uint8_t>(id),
          static_cast<uint8_t>(sequence >> 8),
          static_cast<uint8_t>(sequence)};
}

Bytes Join(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

struct ParseCase {
  const char* name;
  IpFamily family;
  bool with_ip_header;
  Bytes bytes;
  std::optional<IcmpMessage> expected;
};

std::vector<ParseCase> ParseCases() {
  using K = IcmpKind;
  const IpFamily v4 = IpFamily::kV4;
  const IpFamily v6 = IpFamily::kV6;
  const Bytes v4_error_quote = Join({Ipv4Header(1), Icmp(8, 0, 0x1234, 7)});
  const Bytes v6_error_quote = Join({Ipv6Header(), Icmp(128, 0, 0x1234, 7)});
  return {
      {"v4 raw echo reply", v4, true, Join({Ipv4Header(61), Icmp(0, 0, 0x1234, 7), Bytes(56)}),
       IcmpMessage{K::kEchoReply, 0, 0x1234, 7, 61}},
      {"v4 datagram echo reply", v4, false, Icmp(0, 0, 0xbeef, 65535),
       IcmpMessage{K::kEchoReply, 0, 0xbeef, 65535, std::nullopt}},
      {"v4 time exceeded quoting our probe", v4, true,
       Join({Ipv4Header(254), Icmp(11, 0, 0, 0), v4_error_quote}),
       IcmpMessage{K::kTimeExceeded, 0, 0x1234, 7, 254}},
      {"v4 host unreachable quoting our probe", v4, true,
       Join({Ipv4Header(63), Icmp(3, 1, 0, 0), v4_error_quote}),
       IcmpMessage{K::kUnreachable, 1, 0x1234, 7, 63}},
      {"v6 echo reply", v6, false, Icmp(129, 0, 0x0102, 3),
       IcmpMessage{K::kEchoReply, 0, 0x0102, 3, std::nullopt}},
      {"v6 time exceeded quoting our probe", v6, false, Join({Icmp(3, 0, 0, 0), v6_error_quote}),
       IcmpMessage{K::kTimeExceeded, 0, 0x1234, 7, std::nullopt}},
      {"v6 port unreachable quoting our probe", v6, false, Join({Icmp(1, 4, 0, 0), v6_error_quote}),
       IcmpMessage{K::kUnreachable, 4, 0x1234, 7, std::nullopt}},
      {"empty", v4, false, Bytes(), std::nullopt},
      {"v4 reply shorter than its header", v4, false, Cut(Icmp(0, 0, 1, 1), 7), std::nullopt},
      {"v4 IP header only", v4, true, Ipv4Header(64), std::nullopt},
      {"v4 IP header claiming more than arrived", v4, true,
       Join({Bytes{0x4f}, Cut(Ipv4Header(64), 19)}), std::nullopt},
      {"v4 not ICMP", v4, true, Join({Ipv4Header(64, 17), Icmp(0, 0, 1, 1)}), std::nullopt},
      {"v4 error with truncated quote", v4, true,
       Join({Ipv4Header(64), Icmp(11, 0, 0, 0), Cut(v4_error_quote, 27)}), std::nullopt},
      {"v4 error quoting a foreign message", v4, true,
       Join({Ipv4Header(64), Icmp(11, 0, 0, 0), Ipv4Header(1), Icmp(13, 0, 1, 1)}), std::nullopt},
      {"v4 echo request (our own, looped back)", v4, true, Join({Ipv4Header(64), Icmp(8, 0, 1, 1)}),
       std::nullopt},
      {"v6 error with truncated quote", v6, false,
       Join({Icmp(3, 0, 0, 0), Cut(v6_error_quote, 47)}), std::nullopt},
      {"v6 error quoting a UDP packet", v6, false,
       Join({Icmp(1, 4, 0, 0), Ipv6Header(17), Icmp(128, 0, 1, 1)}), std::nullopt},
      {"v6 bytes read as v4", v4, true, Join({Ipv6Header(), Icmp(129, 0, 1, 1)}), std::nullopt},
      {"v6 neighbour solicitation", v6, false, Icmp(135, 0, 0, 0), std::nullopt},
  };
}

TEST(IcmpPacketTest, ParsesRepliesAndErrorsAndDropsTheRest) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    const std::optional<IcmpMessage> got =
        ParseIcmpMessage(c.family, c.with_ip_header, c.bytes.data(), c.bytes.size());
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->kind, c.expected->kind);
    EXPECT_EQ(got->code, c.expected->code);
    EXPECT_EQ(got->identifier, c.expected->identifier);
    EXPECT_EQ(got->sequence, c.expected->sequence);
    EXPECT_EQ(got->ttl, c.expected->ttl);
  }
}

// The internet checksum over a whole message is zero when the message carries the right one.
uint16_t Fold(const Bytes& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += uint32_t{bytes[i]} << 8 | bytes[i + 1];
  if (bytes.size() % 2 != 0) sum += uint32_t{bytes.back()} << 8;
  while (sum >> 16 != 0) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

TEST(IcmpPacketTest, BuiltRequestsReadBackAsOurOwn) {
  for (IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
    for (size_t payload : {size_t{0}, size_t{55}, size_t{56}}) {
      SCOPED_TRACE(std::to_string(payload));
      const Bytes request = BuildEchoRequest(family, 0xabcd, 0x0102, payload);
      ASSERT_EQ(request.size(), 8 + payload);
      const std::optional<IcmpMessage> own =
          ParseOwnEchoRequest(family, request.data(), request.size());
      ASSERT_TRUE(own.has_value());
      EXPECT_EQ(own->identifier, 0xabcd);
      EXPECT_EQ(own->sequence, 0x0102);
      if (family == IpFamily::kV4) {
        EXPECT_EQ(Fold(request), 0) << "bad IPv4 checksum";
      }
      // Our request is not a reply: a looped-back copy must not settle a probe.
      EXPECT_FALSE(ParseIcmpMessage(family, false, request.data(), request.size()).has_value());
    }
  }
}

TEST(IcmpPacketTest, DescribesErrorsInTheRecordsWords) {
  struct Case {
    IpFamily family;
    IcmpKind kind;
    uint8_t code;
    const char* text;
  } cases[] = {
      {IpFamily::kV4, IcmpKind::kEchoReply, 0, ""},
      {IpFamily::kV4, IcmpKind::kTimeExceeded, 0, "time exceeded"},
      {IpFamily::kV4, IcmpKind::kUnreachable, 0, "network unreachable"},
      {IpFamily::kV4, IcmpKind::kUnreachable, 1, "host unreachable"},
      {IpFamily::kV4, IcmpKind::kUnreachable, 3, "port unreachable"},
      {IpFamily::kV4, IcmpKind::kUnreachable, 13, "administratively prohibited"},
      {IpFamily::kV6, IcmpKind::kUnreachable, 0, "network unreachable"},
      {IpFamily::kV6, IcmpKind::kUnreachable, 1, "administratively prohibited"},
      {IpFamily::kV6, IcmpKind::kUnreachable, 3, "host unreachable"},
      {IpFamily::kV6, IcmpKind::kUnreachable, 4, "port unreachable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeIcmpError(c.family, c.kind, c.code), c.text) << int{c.code};
  }
}

}  // namespace
}  // namespace host::linux_host::netdiag

// The STUN codec against the published test vectors (MESSAGE-INTEGRITY, FINGERPRINT and
// XOR-MAPPED-ADDRESS), round trips of what the media run builds, and malformed input.
#include "media/stun_message.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace host::linux_host::media {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

const std::string kVectorPassword = "VOkJxbRl1RmTxUk/WvJxBt";

struct Vector {
  const char* name;
  std::string hex;
  const char* mapped;  // empty for the request
};

const Vector kVectors[] = {
    {"request",
     "00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
     "80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c 69 65 6e 74"
     "00 24 00 04 6e 00 01 ff 80 29 00 08 93 2f f9 b1 51 26 3b 36"
     "00 06 00 09 65 76 74 6a 3a 68 36 76 59 20 20 20"
     "00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2"
     "80 28 00 04 e5 7a 3b cf",
     ""},
    {"ipv4 response",
     "01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
     "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
     "00 20 00 08 00 01 a1 47 e1 12 a6 43"
     "00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7"
     "80 28 00 04 c0 7d 4c 96",
     "192.0.2.1"},
    {"ipv6 response",
     "01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
     "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
     "00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9"
     "00 08 00 14 a3 82 95 4e 4b e6 7b f1 17 84 c9 7c 82 92 c2 75 bf e3 ed 41"
     "80 28 00 04 c8 fb 0b 4c",
     "2001:db8:1234:5678:11:2233:4455:6677"},
};

TEST(StunMessageTest, PublishedVectorsCheckOut) {
  for (const Vector& vector : kVectors) {
    SCOPED_TRACE(vector.name);
    const std::vector<uint8_t> bytes = Hex(vector.hex);
    const std::optional<StunMessage> message = ParseStunMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(message.has_value());
    EXPECT_TRUE(message->has_fingerprint);
    EXPECT_TRUE(IntegrityMatches(*message, bytes.data(), kVectorPassword));
    EXPECT_FALSE(IntegrityMatches(*message, bytes.data(), "VOkJxbRl1RmTxUk/WvJxBT"));
    if (*vector.mapped == '\0') {
      EXPECT_EQ(AttributeText(*message, bytes.data(), kAttrUsername), "evtj:h6vY");
      // PRIORITY is an ICE attribute the media run never needs.
      EXPECT_EQ(message->unknown_required, std::vector<uint16_t>{0x0024});
      continue;
    }
    const std::optional<StunAddress> mapped =
        AttributeXorAddress(*message, bytes.data(), kAttrXorMappedAddress);
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(mapped->IpText(), vector.mapped);
    EXPECT_EQ(mapped->port, 32853);
  }
}

TEST(StunMessageTest, AnyFlippedBitIsRefusedOrFailsIntegrity) {
  const std::vector<uint8_t> good = Hex(kVectors[1].hex);
  for (size_t at = 0; at < good.size(); ++at) {
    std::vector<uint8_t> bytes = good;
    bytes[at] ^= 0x01;
    const std::optional<StunMessage> message = ParseStunMessage(bytes.data(), bytes.size());
    // A mangled FINGERPRINT type leaves an ignored attribute after MESSAGE-INTEGRITY.
    EXPECT_TRUE(!message || !message->has_fingerprint ||
                !IntegrityMatches(*message, bytes.data(), kVectorPassword))
        << "byte " << at;
  }
}

TEST(StunMessageTest, BuiltMessagesRoundTrip) {
  const TransactionId id = NewTransactionId();
  StunAddress peer;
  peer.v6 = true;
  peer.bytes[0] = 0x20;
  peer.bytes[15] = 0x01;
  peer.port = 40123;
  const std::string key = LongTermKey("user", "realm.test", "secret");
  StunMessageBuilder builder(StunMethod::kCreatePermission, StunClass::kRequest, id);
  builder.AddXorAddress(kAttrXorPeerAddress, peer);
  builder.AddText(kAttrUsername, "user");
  builder.PadTo(160, true, true);
  const std::vector<uint8_t> bytes = builder.Finish(key, true);
  EXPECT_EQ(bytes.size(), 160u);
  const std::optional<StunMessage> message = ParseStunMessage(bytes.data(), bytes.size());
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->method, static_cast<uint16_t>(StunMethod::kCreatePermission));
  EXPECT_EQ(message->message_class, StunClass::kRequest);
  EXPECT_EQ(message->transaction, id);
  EXPECT_TRUE(message->has_fingerprint);
  EXPECT_TRUE(message->unknown_required.empty());
  EXPECT_TRUE(IntegrityMatches(*message, bytes.data(), key));
  EXPECT_EQ(AttributeXorAddress(*message, bytes.data(), kAttrXorPeerAddress), peer);
}

TEST(StunMessageTest, MalformedInputIsRefused) {
  const std::vector<uint8_t> good = Hex(kVectors[1].hex);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
      {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 4)},
      {"trailing byte", good},
      {"no cookie", good},
      {"length not a multiple of four", good},
      {"attribute past the end", good},
      {"not fingerprint last", Hex("00 01 00 10 21 12 a4 42 00 00 00 00 00 00 00 00 00 00 00 00"
                                   "80 28 00 04 00 00 00 00 80 22 00 00 00 00 00 00")},
  };
  cases[3].bytes.push_back(0);
  cases[4].bytes[4] = 0;
  cases[5].bytes[3] = 0x3d;
  cases[6].bytes[22] = 0x01;  // SOFTWARE claims 0x10b bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseStunMessage(c.bytes.data(), c.bytes.size()).has_value());
  }
}

TEST(StunMessageTest, StreamFramesAreDelimited) {
  const std::vector<uint8_t> stun = Hex(kVectors[1].hex);
  EXPECT_EQ(StreamFrameLength(stun.data(), 3), 0u);
  EXPECT_EQ(StreamFrameLength(stun.data(), stun.size()), stun.size());
  const uint8_t payload[5] = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> channel = BuildChannelData(0x4001, payload, sizeof(payload));
  EXPECT_EQ(StreamFrameLength(channel.data(), channel.size()), 12u);  // padded on a stream
  const uint8_t garbage[4] = {0xC0, 0, 0, 4};
  EXPECT_FALSE(StreamFrameLength(garbage, sizeof(garbage)).has_value());
}

}  // namespace
}  // namespace host::linux_host::media

// Building and reading STUN and TURN messages (Binding, Allocate, Refresh, CreatePermission,
// Send and Data) and the ChannelData frames TURN carries beside them. Pure functions over bytes:
// every length is checked before it is read, and a message that is not well formed (bad
// header, an attribute running past the end, a FINGERPRINT that is not last or does not match)
// is refused whole (nullopt). MESSAGE-INTEGRITY is HMAC-SHA1 (OpenSSL), FINGERPRINT CRC-32
// (zlib), as the STUN and TURN standards define them.
//
// Thread-safety: stateless; any thread.
#ifndef HOST_LINUX_MEDIA_STUN_MESSAGE_H_
#define HOST_LINUX_MEDIA_STUN_MESSAGE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::linux_host::media {

inline constexpr uint32_t kMagicCookie = 0x2112A442;
inline constexpr size_t kStunHeaderSize = 20;

enum class StunMethod : uint16_t {
  kBinding = 0x001,
  kAllocate = 0x003,
  kRefresh = 0x004,
  kSend = 0x006,
  kData = 0x007,
  kCreatePermission = 0x008,
  kChannelBind = 0x009,
};

enum class StunClass : uint8_t { kRequest = 0, kIndication = 1, kSuccess = 2, kError = 3 };

enum StunAttributeType : uint16_t {
  kAttrMappedAddress = 0x0001,
  kAttrUsername = 0x0006,
  kAttrMessageIntegrity = 0x0008,
  kAttrErrorCode = 0x0009,
  kAttrUnknownAttributes = 0x000A,
  kAttrChannelNumber = 0x000C,
  kAttrLifetime = 0x000D,
  kAttrXorPeerAddress = 0x0012,
  kAttrData = 0x0013,
  kAttrRealm = 0x0014,
  kAttrNonce = 0x0015,
  kAttrXorRelayedAddress = 0x0016,
  kAttrRequestedTransport = 0x0019,
  kAttrXorMappedAddress = 0x0020,
  kAttrPadding = 0x0026,
  kAttrSoftware = 0x8022,
  kAttrFingerprint = 0x8028,
};

using TransactionId = std::array<uint8_t, 12>;

// An IPv4 or IPv6 transport address, as STUN carries it.
struct StunAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // network order; the first 4 for IPv4
  uint16_t port = 0;

  std::string IpText() const;
  bool operator==(const StunAddress& other) const;
};

struct StunAttribute {
  uint16_t type = 0;
  size_t offset = 0;  // of the value, from the start of the message
  size_t length = 0;  // of the value, without padding
};

// A parsed message; attribute values are read from the bytes it was parsed from.
struct StunMessage {
  uint16_t method = 0;
  StunClass message_class = StunClass::kRequest;
  TransactionId transaction{};
  std::vector<StunAttribute> attributes;   // in order, up to MESSAGE-INTEGRITY (inclusive)
  std::optional<size_t> integrity_offset;  // of the MESSAGE-INTEGRITY attribute's header
  bool has_fingerprint = false;            // present and matching
  // Comprehension-required attributes this codec does not know; a response carrying one is not
  // to be trusted.
  std::vector<uint16_t> unknown_required;

  const StunAttribute* Find(uint16_t type) const;
};

// The server's error, from ERROR-CODE.
struct StunError {
  int code = 0;  // 300..699
  std::string reason;
};

// Reads one message of exactly `size` bytes.
std::optional<StunMessage> ParseStunMessage(const uint8_t* data, size_t size);

// The text of attribute `type` (USERNAME, REALM, NONCE, SOFTWARE); none when absent.
std::optional<std::string> AttributeText(const StunMessage& message, const uint8_t* data,
                                         uint16_t type);
std::optional<uint32_t> AttributeUint32(const StunMessage& message, const uint8_t* data,
                                        uint16_t type);
// An XOR-MAPPED-, XOR-RELAYED- or XOR-PEER-ADDRESS; none when absent or malformed.
std::optional<StunAddress> AttributeXorAddress(const StunMessage& message, const uint8_t* data,
                                               uint16_t type);
std::optional<StunError> AttributeError(const StunMessage& message, const uint8_t* data);

// Whether the MESSAGE-INTEGRITY of the message `data` holds for `key`.
bool IntegrityMatches(const StunMessage& message, const uint8_t* data, std::string_view key);

// The long-term credential key: MD5(username ":" realm ":" password).
std::string LongTermKey(std::string_view username, std::string_view realm,
                        std::string_view password);

// Builds one message; attributes go in the order added, MESSAGE-INTEGRITY and FINGERPRINT last.
class StunMessageBuilder {
 public:
  StunMessageBuilder(StunMethod method, StunClass message_class, const TransactionId& id);

  void AddBytes(uint16_t type, const uint8_t* value, size_t length);
  void AddText(uint16_t type, std::string_view text);
  void AddUint32(uint16_t type, uint32_t value);
  void AddXorAddress(uint16_t type, const StunAddress& address);
  // A PADDING attribute that makes the finished message `total` bytes long, given what is still
  // to come (`integrity`, `fingerprint`); nothing when the message is already that long.
  void PadTo(size_t total, bool integrity, bool fingerprint);

  // The message, with MESSAGE-INTEGRITY under `key` when it is not empty, and FINGERPRINT.
  std::vector<uint8_t> Finish(std::string_view key, bool fingerprint);

 private:
  void SetLength(size_t body);
  std::vector<uint8_t> bytes_;
};

// TURN ChannelData: channel numbers 0x4000..0x7FFF, four bytes of header.
std::vector<uint8_t> BuildChannelData(uint16_t channel, const uint8_t* data, size_t size);

// On a stream (TURN over TCP or TLS) messages follow one another: the length of the frame that
// starts at `data` (STUN message, or ChannelData padded to four), 0 when more bytes are needed
// to tell, none when the bytes cannot start a frame.
std::optional<size_t> StreamFrameLength(const uint8_t* data, size_t available);

// A fresh random transaction id (OpenSSL's generator).
TransactionId NewTransactionId();

}  // namespace host::linux_host::media

#endif  // HOST_LINUX_MEDIA_STUN_MESSAGE_H_

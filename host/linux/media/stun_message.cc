#include "media/stun_message.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace host::linux_host::media {
namespace {

constexpr size_t kAttributeHeader = 4;
constexpr size_t kIntegritySize = 20;
constexpr size_t kFingerprintSize = 4;
constexpr uint32_t kFingerprintXor = 0x5354554e;
constexpr size_t kChannelDataHeader = 4;

constexpr uint16_t kKnownAttributes[] = {
    kAttrMappedAddress,
    kAttrUsername,
    kAttrMessageIntegrity,
    kAttrErrorCode,
    kAttrUnknownAttributes,
    kAttrChannelNumber,
    kAttrLifetime,
    kAttrXorPeerAddress,
    kAttrData,
    kAttrRealm,
    kAttrNonce,
    kAttrXorRelayedAddress,
    kAttrRequestedTransport,
    kAttrXorMappedAddress,
    kAttrPadding,
};

uint16_t Read16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
uint32_t Read32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | at[3];
}
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}
void Put32(uint8_t* at, uint32_t value) {
  Put16(at, static_cast<uint16_t>(value >> 16));
  Put16(at + 2, static_cast<uint16_t>(value));
}
size_t Padded(size_t length) { return (length + 3) & ~size_t{3}; }

bool IsKnown(uint16_t type) {
  return std::find(std::begin(kKnownAttributes), std::end(kKnownAttributes), type) !=
         std::end(kKnownAttributes);
}

uint16_t MessageType(StunMethod method, StunClass message_class) {
  const uint16_t m = static_cast<uint16_t>(method);
  const uint16_t c = static_cast<uint16_t>(message_class);
  return static_cast<uint16_t>((m & 0x000F) | (m & 0x0070) << 1 | (m & 0x0F80) << 2 | (c & 1) << 4 |
                               (c & 2) << 7);
}

// A copy of the first `length` bytes with the header's length field set to `claimed`, as
// MESSAGE-INTEGRITY and FINGERPRINT see the message.
std::vector<uint8_t> WithLength(const uint8_t* data, size_t length, size_t claimed) {
  std::vector<uint8_t> copy(data, data + length);
  Put16(copy.data() + 2, static_cast<uint16_t>(claimed));
  return copy;
}

std::array<uint8_t, kIntegritySize> Hmac(std::string_view key, const std::vector<uint8_t>& bytes) {
  std::array<uint8_t, kIntegritySize> mac{};
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), bytes.data(), bytes.size(), mac.data(),
       &length);
  return mac;
}

uint32_t Fingerprint(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()))) ^
         kFingerprintXor;
}

}  // namespace

std::string StunAddress::IpText() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof(text));
  return text;
}

bool StunAddress::operator==(const StunAddress& other) const {
  const size_t length = v6 ? 16 : 4;
  return v6 == other.v6 && port == other.port &&
         std::equal(bytes.begin(), bytes.begin() + length, other.bytes.begin());
}

const StunAttribute* StunMessage::Find(uint16_t type) const {
  for (const StunAttribute& attribute : attributes) {
    if (attribute.type == type) return &attribute;
  }
  return nullptr;
}

std::optional<StunMessage> ParseStunMessage(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kStunHeaderSize) return std::nullopt;
  const uint16_t type = Read16(data);
  const size_t length = Read16(data + 2);
  if ((type & 0xC000) != 0 || length % 4 != 0 || length + kStunHeaderSize != size ||
      Read32(data + 4) != kMagicCookie) {
    return std::nullopt;
  }
  StunMessage message;
  message.method =
      static_cast<uint16_t>((type & 0x000F) | (type & 0x00E0) >> 1 | (type & 0x3E00) >> 2);
  message.message_class = static_cast<StunClass>((type >> 4 & 1) | (type >> 7 & 2));
  std::memcpy(message.transaction.data(), data + 8, message.transaction.size());
  size_t at = kStunHeaderSize;
  while (at < size) {
    if (size - at < kAttributeHeader) return std::nullopt;
    const uint16_t attribute_type = Read16(data + at);
    const size_t value_length = Read16(data + at + 2);
    const size_t value_at = at + kAttributeHeader;
    if (Padded(value_length) > size - value_at) return std::nullopt;
    if (attribute_type == kAttrFingerprint) {
      if (value_length != kFingerprintSize || value_at + kFingerprintSize != size) {
        return std::nullopt;
      }
      if (Fingerprint(WithLength(data, at, size - kStunHeaderSize)) != Read32(data + value_at)) {
        return std::nullopt;
      }
      message.has_fingerprint = true;
    } else if (!message.integrity_offset) {
      // What follows MESSAGE-INTEGRITY (but FINGERPRINT) is not covered by it, so not believed.
      if (attribute_type == kAttrMessageIntegrity) {
        if (value_length != kIntegritySize) return std::nullopt;
        message.integrity_offset = at;
      }
      message.attributes.push_back({attribute_type, value_at, value_length});
      if (attribute_type < 0x8000 && !IsKnown(attribute_type) &&
          attribute_type != kAttrMessageIntegrity) {
        message.unknown_required.push_back(attribute_type);
      }
    }
    at = value_at + Padded(value_length);
  }
  return message;
}

std::optional<std::string> AttributeText(const StunMessage& message, const uint8_t* data,
                                         uint16_t type) {
  const StunAttribute* attribute = message.Find(type);
  if (attribute == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(data + attribute->offset), attribute->length);
}

std::optional<uint32_t> AttributeUint32(const StunMessage& message, const uint8_t* data,
                                        uint16_t type) {
  const StunAttribute* attribute = message.Find(type);
  if (attribute == nullptr || attribute->length != 4) return std::nullopt;
  return Read32(data + attribute->offset);
}

std::optional<StunAddress> AttributeXorAddress(const StunMessage& message, const uint8_t* data,
                                               uint16_t type) {
  const StunAttribute* attribute = message.Find(type);
  if (attribute == nullptr || attribute->length < 4) return std::nullopt;
  const uint8_t* value = data + attribute->offset;
  StunAddress address;
  const uint8_t family = value[1];
  size_t address_length = 0;
  if (family == 0x01) {
    address_length = 4;
  } else if (family == 0x02) {
    address.v6 = true;
    address_length = 16;
  } else {
    return std::nullopt;
  }
  if (attribute->length != 4 + address_length) return std::nullopt;
  address.port = static_cast<uint16_t>(Read16(value + 2) ^ (kMagicCookie >> 16));
  uint8_t mask[16];
  Put32(mask, kMagicCookie);
  std::memcpy(mask + 4, message.transaction.data(), message.transaction.size());
  for (size_t i = 0; i < address_length; ++i) address.bytes[i] = value[4 + i] ^ mask[i];
  return address;
}

std::optional<StunError> AttributeError(const StunMessage& message, const uint8_t* data) {
  const StunAttribute* attribute = message.Find(kAttrErrorCode);
  if (attribute == nullptr || attribute->length < 4) return std::nullopt;
  const uint8_t* value = data + attribute->offset;
  const int code = (value[2] & 0x07) * 100 + value[3];
  if (code < 300 || code > 699) return std::nullopt;
  StunError error;
  error.code = code;
  error.reason.assign(reinterpret_cast<const char*>(value + 4), attribute->length - 4);
  return error;
}

bool IntegrityMatches(const StunMessage& message, const uint8_t* data, std::string_view key) {
  if (!message.integrity_offset) return false;
  const size_t at = *message.integrity_offset;
  const std::array<uint8_t, kIntegritySize> mac =
      Hmac(key, WithLength(data, at, at + kAttributeHeader + kIntegritySize - kStunHeaderSize));
  return CRYPTO_memcmp(mac.data(), data + at + kAttributeHeader, kIntegritySize) == 0;
}

std::string LongTermKey(std::string_view username, std::string_view realm,
                        std::string_view password) {
  std::string input;
  input.append(username).append(":").append(realm).append(":").append(password);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

StunMessageBuilder::StunMessageBuilder(StunMethod method, StunClass message_class,
                                       const TransactionId& id)
    : bytes_(kStunHeaderSize) {
  Put16(bytes_.data(), MessageType(method, message_class));
  Put32(bytes_.data() + 4, kMagicCookie);
  std::memcpy(bytes_.data() + 8, id.data(), id.size());
}

void StunMessageBuilder::AddBytes(uint16_t type, const uint8_t* value, size_t length) {
  const size_t at = bytes_.size();
  bytes_.resize(at + kAttributeHeader + Padded(length), 0);
  Put16(bytes_.data() + at, type);
  Put16(bytes_.data() + at + 2, static_cast<uint16_t>(length));
  if (length > 0) std::memcpy(bytes_.data() + at + kAttributeHeader, value, length);
}

void StunMessageBuilder::AddText(uint16_t type, std::string_view text) {
  AddBytes(type, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void StunMessageBuilder::AddUint32(uint16_t type, uint32_t value) {
  uint8_t bytes[4];
  Put32(bytes, value);
  AddBytes(type, bytes, sizeof(bytes));
}

void StunMessageBuilder::AddXorAddress(uint16_t type, const StunAddress& address) {
  const size_t address_length = address.v6 ? 16 : 4;
  uint8_t value[20] = {};
  value[1] = address.v6 ? 0x02 : 0x01;
  Put16(value + 2, static_cast<uint16_t>(address.port ^ (kMagicCookie >> 16)));
  uint8_t mask[16];
  Put32(mask, kMagicCookie);
  std::memcpy(mask + 4, bytes_.data() + 8, 12);
  for (size_t i = 0; i < address_length; ++i) value[4 + i] = address.bytes[i] ^ mask[i];
  AddBytes(type, value, 4 + address_length);
}

void StunMessageBuilder::PadTo(size_t total, bool integrity, bool fingerprint) {
  const size_t after = (integrity ? kAttributeHeader + kIntegritySize : 0) +
                       (fingerprint ? kAttributeHeader + kFingerprintSize : 0);
  const size_t so_far = bytes_.size() + after;
  if (total < so_far + kAttributeHeader) return;
  const std::vector<uint8_t> zeros(std::min<size_t>(total - so_far - kAttributeHeader, 0xFFFC));
  AddBytes(kAttrPadding, zeros.data(), zeros.size() & ~size_t{3});
}

std::vector<uint8_t> StunMessageBuilder::Finish(std::string_view key, bool fingerprint) {
  if (!key.empty()) {
    const size_t at = bytes_.size();
    const std::array<uint8_t, kIntegritySize> mac = Hmac(
        key,
        WithLength(bytes_.data(), at, at + kAttributeHeader + kIntegritySize - kStunHeaderSize));
    AddBytes(kAttrMessageIntegrity, mac.data(), mac.size());
  }
  if (fingerprint) {
    const size_t at = bytes_.size();
    uint8_t value[kFingerprintSize];
    Put32(value,
          Fingerprint(WithLength(bytes_.data(), at,
                                 at + kAttributeHeader + kFingerprintSize - kStunHeaderSize)));
    AddBytes(kAttrFingerprint, value, sizeof(value));
  }
  SetLength(bytes_.size() - kStunHeaderSize);
  return bytes_;
}

void StunMessageBuilder::SetLength(size_t body) {
  Put16(bytes_.data() + 2, static_cast<uint16_t>(body));
}

std::vector<uint8_t> BuildChannelData(uint16_t channel, const uint8_t* data, size_t size) {
  std::vector<uint8_t> frame(kChannelDataHeader + size);
  Put16(frame.data(), channel);
  Put16(frame.data() + 2, static_cast<uint16_t>(size));
  if (size > 0) std::memcpy(frame.data() + kChannelDataHeader, data, size);
  return frame;
}

std::optional<size_t> StreamFrameLength(const uint8_t* data, size_t available) {
  if (available < kChannelDataHeader) return 0;
  const uint8_t top = data[0] >> 6;
  const size_t length = Read16(data + 2);
  if (top == 0) {
    if (length % 4 != 0) return std::nullopt;
    return kStunHeaderSize + length;
  }
  if (top == 1) return kChannelDataHeader + Padded(length);
  return std::nullopt;
}

TransactionId NewTransactionId() {
  TransactionId id{};
  if (RAND_bytes(id.data(), static_cast<int>(id.size())) != 1) {
    // Without the generator, ids only need to differ within this process.
    static std::atomic<uint64_t> counter{0};
    ++counter;
    std::memcpy(id.data(), &counter, sizeof(counter));
  }
  return id;
}

}  // namespace host::linux_host::media

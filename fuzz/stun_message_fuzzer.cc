// Feeds arbitrary bytes to the STUN parser, as a datagram and as a stream of frames, and reads
// every attribute a parsed message offers; the codec must never read out of bounds or crash.
#include <cstddef>
#include <cstdint>

#include "media/stun_message.h"
#include "media/turn_session.h"

namespace media = host::linux_host::media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::optional<media::StunMessage> message = media::ParseStunMessage(data, size)) {
    media::AttributeText(*message, data, media::kAttrRealm);
    media::AttributeUint32(*message, data, media::kAttrLifetime);
    media::AttributeXorAddress(*message, data, media::kAttrXorMappedAddress);
    media::AttributeError(*message, data);
    media::IntegrityMatches(*message, data, "key");
  }
  media::TurnSession::DataOf(data, size);
  for (size_t at = 0; at < size;) {
    const std::optional<size_t> length = media::StreamFrameLength(data + at, size - at);
    if (!length || *length == 0 || *length > size - at) break;
    at += *length;
  }
  return 0;
}

#include "media/turn_session.h"

#include <utility>

namespace host::linux_host::media {
namespace {

constexpr uint32_t kUdpTransport = 17u << 24;
constexpr uint32_t kLifetimeSeconds = 600;
constexpr int kMaxChallenges = 3;  // the first 401, then stale nonces
constexpr int kUnauthorized = 401;
constexpr int kStaleNonce = 438;

}  // namespace

TurnSession::TurnSession(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {}

std::vector<uint8_t> TurnSession::NextRequest() {
  if (state_ != State::kAllocating && state_ != State::kPermitting) return {};
  in_flight_ = NewTransactionId();
  const StunMethod method =
      state_ == State::kAllocating ? StunMethod::kAllocate : StunMethod::kCreatePermission;
  StunMessageBuilder builder(method, StunClass::kRequest, in_flight_);
  if (state_ == State::kAllocating) {
    builder.AddUint32(kAttrRequestedTransport, kUdpTransport);
    builder.AddUint32(kAttrLifetime, kLifetimeSeconds);
  } else {
    builder.AddXorAddress(kAttrXorPeerAddress, relayed_);
  }
  if (!key_.empty()) {
    builder.AddText(kAttrUsername, username_);
    builder.AddText(kAttrRealm, realm_);
    builder.AddText(kAttrNonce, nonce_);
  }
  return builder.Finish(key_, true);
}

TurnSession::Step TurnSession::OnMessage(const uint8_t* data, size_t size) {
  const std::optional<StunMessage> message = ParseStunMessage(data, size);
  if (!message || message->transaction != in_flight_ || !message->unknown_required.empty()) {
    return Step::kIgnored;
  }
  const StunMethod expected =
      state_ == State::kAllocating ? StunMethod::kAllocate : StunMethod::kCreatePermission;
  if (message->method != static_cast<uint16_t>(expected) ||
      (state_ != State::kAllocating && state_ != State::kPermitting)) {
    return Step::kIgnored;
  }
  if (message->message_class == StunClass::kError) {
    const StunError error = AttributeError(*message, data).value_or(StunError{500, ""});
    const bool challenge = error.code == kUnauthorized || error.code == kStaleNonce;
    if (!challenge) return Refuse(error);
    // A 401 to credentials the server asked for means they are wrong; it carries no integrity.
    if (error.code == kUnauthorized && (!key_.empty() || username_.empty())) {
      credentials_refused_ = true;
      return Refuse(error);
    }
    std::optional<std::string> realm = AttributeText(*message, data, kAttrRealm);
    std::optional<std::string> nonce = AttributeText(*message, data, kAttrNonce);
    if (++challenges_ > kMaxChallenges || !nonce || (key_.empty() && !realm)) {
      return Refuse(error);
    }
    if (realm) realm_ = *realm;
    nonce_ = *nonce;
    key_ = LongTermKey(username_, realm_, password_);
    return Step::kSendAgain;
  }
  if (message->message_class != StunClass::kSuccess) return Step::kIgnored;
  if (!key_.empty() && !IntegrityMatches(*message, data, key_)) return Step::kIgnored;
  if (state_ == State::kAllocating) {
    std::optional<StunAddress> relayed =
        AttributeXorAddress(*message, data, kAttrXorRelayedAddress);
    if (!relayed) return Refuse(StunError{500, "no relayed address"});
    relayed_ = *relayed;
    mapped_ = AttributeXorAddress(*message, data, kAttrXorMappedAddress);
    state_ = State::kPermitting;
    return Step::kAllocated;
  }
  state_ = State::kReady;
  return Step::kReady;
}

std::vector<uint8_t> TurnSession::ReleaseRequest() const {
  if (key_.empty() || (state_ != State::kPermitting && state_ != State::kReady)) return {};
  StunMessageBuilder builder(StunMethod::kRefresh, StunClass::kRequest, NewTransactionId());
  builder.AddUint32(kAttrLifetime, 0);
  builder.AddText(kAttrUsername, username_);
  builder.AddText(kAttrRealm, realm_);
  builder.AddText(kAttrNonce, nonce_);
  return builder.Finish(key_, true);
}

std::vector<uint8_t> TurnSession::SendToSelf(const std::vector<uint8_t>& payload) const {
  StunMessageBuilder builder(StunMethod::kSend, StunClass::kIndication, NewTransactionId());
  builder.AddXorAddress(kAttrXorPeerAddress, relayed_);
  builder.AddBytes(kAttrData, payload.data(), payload.size());
  return builder.Finish({}, false);
}

std::optional<std::vector<uint8_t>> TurnSession::DataOf(const uint8_t* data, size_t size) {
  const std::optional<StunMessage> message = ParseStunMessage(data, size);
  if (!message || message->method != static_cast<uint16_t>(StunMethod::kData) ||
      message->message_class != StunClass::kIndication) {
    return std::nullopt;
  }
  const StunAttribute* attribute = message->Find(kAttrData);
  if (attribute == nullptr) return std::nullopt;
  return std::vector<uint8_t>(data + attribute->offset,
                              data + attribute->offset + attribute->length);
}

TurnSession::Step TurnSession::Refuse(const StunError& error) {
  error_ = error;
  state_ = State::kRefused;
  return Step::kRefused;
}

}  // namespace host::linux_host::media

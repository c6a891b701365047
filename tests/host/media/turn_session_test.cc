// The TURN client session against a server played with the codec: the long-term credential
// challenge, stale nonces, refusals, and answers that must not be believed.
#include "media/turn_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host::linux_host::media {
namespace {

constexpr char kRealm[] = "korvo.test";

// The server's answer to `request` of class `answer_class`, with `error` when it has a code,
// signed with `key` when it is not empty.
std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, StunClass answer_class,
                            const StunError& error, const std::string& key,
                            const std::string& nonce = "n1") {
  const std::optional<StunMessage> parsed = ParseStunMessage(request.data(), request.size());
  EXPECT_TRUE(parsed.has_value());
  StunMessageBuilder builder(static_cast<StunMethod>(parsed->method), answer_class,
                             parsed->transaction);
  if (error.code != 0) {
    const uint8_t head[4] = {0, 0, static_cast<uint8_t>(error.code / 100),
                             static_cast<uint8_t>(error.code % 100)};
    std::vector<uint8_t> value(head, head + 4);
    value.insert(value.end(), error.reason.begin(), error.reason.end());
    builder.AddBytes(kAttrErrorCode, value.data(), value.size());
    builder.AddText(kAttrRealm, kRealm);
    builder.AddText(kAttrNonce, nonce);
  } else if (parsed->method == static_cast<uint16_t>(StunMethod::kAllocate)) {
    StunAddress relayed;
    relayed.bytes = {198, 18, 3, 2};
    relayed.port = 50000;
    builder.AddXorAddress(kAttrXorRelayedAddress, relayed);
  }
  return builder.Finish(key, true);
}

bool CarriesCredentials(const std::vector<uint8_t>& request, const std::string& key) {
  const std::optional<StunMessage> parsed = ParseStunMessage(request.data(), request.size());
  return parsed && parsed->has_fingerprint && IntegrityMatches(*parsed, request.data(), key) &&
         AttributeText(*parsed, request.data(), kAttrNonce).has_value();
}

TEST(TurnSessionTest, ChallengeThenAllocationThenPermission) {
  const std::string key = LongTermKey("alice", kRealm, "secret");
  TurnSession session("alice", "secret");
  std::vector<uint8_t> request = session.NextRequest();
  EXPECT_FALSE(CarriesCredentials(request, key));
  std::vector<uint8_t> answer = Answer(request, StunClass::kError, {401, "Unauthorized"}, "");
  ASSERT_EQ(session.OnMessage(answer.data(), answer.size()), TurnSession::Step::kSendAgain);

  request = session.NextRequest();
  ASSERT_TRUE(CarriesCredentials(request, key));
  // A stale nonce is followed once more with the new one.
  answer = Answer(request, StunClass::kError, {438, "Stale Nonce"}, "", "n2");
  ASSERT_EQ(session.OnMessage(answer.data(), answer.size()), TurnSession::Step::kSendAgain);
  request = session.NextRequest();
  ASSERT_TRUE(CarriesCredentials(request, key));

  // A success under another key, or to another transaction, is not believed.
  answer = Answer(request, StunClass::kSuccess, {}, LongTermKey("alice", kRealm, "other"));
  EXPECT_EQ(session.OnMessage(answer.data(), answer.size()), TurnSession::Step::kIgnored);
  const std::vector<uint8_t> stranger =
      Answer(TurnSession("x", "y").NextRequest(), StunClass::kSuccess, {}, key);
  EXPECT_EQ(session.OnMessage(stranger.data(), stranger.size()), TurnSession::Step::kIgnored);

  answer = Answer(request, StunClass::kSuccess, {}, key);
  ASSERT_EQ(session.OnMessage(answer.data(), answer.size()), TurnSession::Step::kAllocated);
  EXPECT_EQ(session.relayed().IpText(), "198.18.3.2");
  request = session.NextRequest();
  answer = Answer(request, StunClass::kSuccess, {}, key);
  ASSERT_EQ(session.OnMessage(answer.data(), answer.size()), TurnSession::Step::kReady);

  // A payload sent to itself comes back as the relay's Data indication.
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> send = session.SendToSelf(payload);
  const std::optional<StunMessage> parsed = ParseStunMessage(send.data(), send.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(AttributeXorAddress(*parsed, send.data(), kAttrXorPeerAddress), session.relayed());
  StunMessageBuilder data(StunMethod::kData, StunClass::kIndication, NewTransactionId());
  data.AddBytes(kAttrData, payload.data(), payload.size());
  const std::vector<uint8_t> indication = data.Finish({}, false);
  EXPECT_EQ(TurnSession::DataOf(indication.data(), indication.size()), payload);
  EXPECT_FALSE(session.ReleaseRequest().empty());
}

TEST(TurnSessionTest, RefusalsSayWhy) {
  struct Case {
    const char* name;
    const char* username;
    int second_code;  // the answer to the request with credentials; 0: none is sent
    bool credentials_refused;
    int code;
  } cases[] = {
      {"wrong password", "alice", 401, true, 401},
      {"no credentials to give", "", 0, true, 401},
      {"quota", "alice", 486, false, 486},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TurnSession session(c.username, "secret");
    std::vector<uint8_t> answer =
        Answer(session.NextRequest(), StunClass::kError, {401, "Unauthorized"}, "");
    TurnSession::Step step = session.OnMessage(answer.data(), answer.size());
    if (c.second_code != 0) {
      ASSERT_EQ(step, TurnSession::Step::kSendAgain);
      answer = Answer(session.NextRequest(), StunClass::kError, {c.second_code, "No"}, "");
      step = session.OnMessage(answer.data(), answer.size());
    }
    EXPECT_EQ(step, TurnSession::Step::kRefused);
    EXPECT_EQ(session.credentials_refused(), c.credentials_refused);
    EXPECT_EQ(session.error().code, c.code);
    EXPECT_TRUE(session.NextRequest().empty());
  }
}

}  // namespace
}  // namespace host::linux_host::media

// TurnSession: the client side of one TURN allocation with long-term credentials, apart from
// sockets: Allocate (first without credentials; the server's 401 names the realm and nonce,
// then again with USERNAME, REALM, NONCE and MESSAGE-INTEGRITY), a permission for the peer,
// and Send / Data indications to carry payloads through the relay. Every request carries a
// FINGERPRINT; an answer is taken only when it belongs to the transaction in flight and, once
// credentials are in use, its MESSAGE-INTEGRITY holds.
//
// Thread-safety: a plain value; one thread at a time.
#ifndef HOST_LINUX_MEDIA_TURN_SESSION_H_
#define HOST_LINUX_MEDIA_TURN_SESSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/stun_message.h"

namespace host::linux_host::media {

class TurnSession {
 public:
  enum class State { kAllocating, kPermitting, kReady, kRefused };
  // What an answer did to the session.
  enum class Step {
    kIgnored,    // not an answer to the request in flight, or not to be trusted
    kSendAgain,  // send NextRequest (the challenge was met, or the nonce went stale)
    kAllocated,  // the relay is ours; send NextRequest for the permission
    kReady,      // the permission stands: payloads may go
    kRefused,    // error() says why
  };

  TurnSession(std::string username, std::string password);

  // The request for the current state (a fresh transaction each time); empty when ready or
  // refused. `peer` is needed once allocated.
  std::vector<uint8_t> NextRequest();
  Step OnMessage(const uint8_t* data, size_t size);

  // A Refresh with lifetime 0 that gives the allocation back; empty when there is none.
  std::vector<uint8_t> ReleaseRequest() const;
  // A Send indication carrying `payload` to the relayed address itself.
  std::vector<uint8_t> SendToSelf(const std::vector<uint8_t>& payload) const;
  // The DATA of a Data indication, or none.
  static std::optional<std::vector<uint8_t>> DataOf(const uint8_t* data, size_t size);

  State state() const { return state_; }
  const StunAddress& relayed() const { return relayed_; }
  const std::optional<StunAddress>& mapped() const { return mapped_; }
  const StunError& error() const { return error_; }
  // The server refused credentials it had asked for.
  bool credentials_refused() const { return credentials_refused_; }

 private:
  Step Refuse(const StunError& error);

  const std::string username_;
  const std::string password_;
  State state_ = State::kAllocating;
  TransactionId in_flight_{};
  std::string realm_;
  std::string nonce_;
  std::string key_;  // set once the server has named its realm
  int challenges_ = 0;
  StunAddress relayed_;
  std::optional<StunAddress> mapped_;
  StunError error_;
  bool credentials_refused_ = false;
};

}  // namespace host::linux_host::media

#endif  // HOST_LINUX_MEDIA_TURN_SESSION_H_

// StunResponder: a STUN binding responder on 127.0.0.1 for the media contract case: every
// binding request gets a success with its XOR-MAPPED-ADDRESS, anything else is dropped. Written
// out by hand so that the test does not share the module's codec.
//
// Thread-safety: answers on a thread of its own; construct and destroy on one thread.
#ifndef TESTS_CONTRACT_STUN_RESPONDER_H_
#define TESTS_CONTRACT_STUN_RESPONDER_H_

#include <atomic>
#include <thread>

namespace korvo_contract {

class StunResponder {
 public:
  StunResponder();
  ~StunResponder();
  StunResponder(const StunResponder&) = delete;
  StunResponder& operator=(const StunResponder&) = delete;

  int port() const { return port_; }

 private:
  void Serve();

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_STUN_RESPONDER_H_

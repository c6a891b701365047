// ChainNetwork: the four-namespace chain of tests/netns/chain (client, two routers, server,
// 198.18.0.0/15 only, no route out) for one contract case, removed when it goes, and a way to
// run work whose child processes live in the client namespace. Optionally the first router
// stays silent: it forwards but sends no "time exceeded".
#ifndef TESTS_CONTRACT_CHAIN_NETWORK_H_
#define TESTS_CONTRACT_CHAIN_NETWORK_H_

#include <functional>
#include <string>

namespace korvo_contract {

class ChainNetwork {
 public:
  static constexpr const char* kServer = "198.18.3.2";

  // Why the chain cannot be built here (not root, no ip or nft), or "" when it can.
  static std::string Unavailable(bool silent_router);

  ChainNetwork(const std::string& prefix, bool silent_router);
  ~ChainNetwork();
  ChainNetwork(const ChainNetwork&) = delete;
  ChainNetwork& operator=(const ChainNetwork&) = delete;

  // What went wrong building it, or "".
  const std::string& error() const { return error_; }

  // Runs `work` on a thread of its own inside the client namespace, so the processes it forks
  // start there. Answers the failure to enter it, or "".
  std::string RunInClient(const std::function<void()>& work) const;

 private:
  std::string prefix_;
  std::string error_;
};

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_CHAIN_NETWORK_H_

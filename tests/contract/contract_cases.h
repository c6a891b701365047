// The contract cases: the page texts of every task type and command the page uses. A line may
// name the test's servers by token ({HTTP}, {TRUSTED}, {SELF_SIGNED}, {EXPIRED}, {REFUSED}),
// which the run expands to their origins.
#ifndef TESTS_CONTRACT_CONTRACT_CASES_H_
#define TESTS_CONTRACT_CONTRACT_CASES_H_

#include <string>
#include <vector>

namespace korvo_contract {

// Where korvo-diag runs: this machine's network, or the client of a namespace chain with
// two routers that answer, or whose first router stays silent.
enum class Network { kHost, kChain, kChainSilentRouter };

struct ContractCase {
  std::string name;  // the golden file's name, without ".json"
  std::vector<std::string> lines;
  bool probes = false;  // needs an ICMP socket: skipped where the process has none
  Network network = Network::kHost;
};

const std::vector<ContractCase>& ContractCases();

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_CONTRACT_CASES_H_

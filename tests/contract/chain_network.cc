#include "chain_network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace korvo_contract {
namespace {

bool CommandExists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

std::string ChainNetwork::Unavailable(bool silent_router) {
  if (geteuid() != 0) return "needs root for network namespaces";
  if (!CommandExists("ip")) return "needs iproute2 (ip)";
  if (silent_router && !CommandExists("nft")) return "needs nftables (nft)";
  return "";
}

ChainNetwork::ChainNetwork(const std::string& prefix, bool silent_router) : prefix_(prefix) {
  if (Run(std::string(KORVO_NETNS_CHAIN) + " up " + prefix_) != 0) {
    error_ = "the namespace chain " + prefix_ + " could not be built";
    return;
  }
  if (silent_router &&
      Run("ip netns exec " + prefix_ +
          "-r1 nft 'add table inet silent; add chain inet silent out { type filter hook output "
          "priority 0; }; add rule inet silent out icmp type time-exceeded drop'") != 0) {
    error_ = "the first router of " + prefix_ + " could not be made silent";
  }
}

ChainNetwork::~ChainNetwork() { Run(std::string(KORVO_NETNS_CHAIN) + " down " + prefix_); }

std::string ChainNetwork::RunInClient(const std::function<void()>& work) const {
  std::string failure;
  std::thread thread([&] {
    const int fd = open(("/run/netns/" + prefix_ + "-c").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      failure = "cannot enter " + prefix_ + "-c";
      if (fd >= 0) close(fd);
      return;
    }
    close(fd);
    work();
  });
  thread.join();
  return failure;
}

}  // namespace korvo_contract

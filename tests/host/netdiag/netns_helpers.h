// Helpers of the namespace tests: commands, their output, and work inside a namespace.
#ifndef TESTS_HOST_NETDIAG_NETNS_HELPERS_H_
#define TESTS_HOST_NETDIAG_NETNS_HELPERS_H_

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "command_output.h"

namespace host::linux_host::netdiag {

inline bool CommandExists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `body` on a thread of its own whose network namespace is `enter` (a new private one when
// empty); threads it starts (the library's) inherit that namespace. Answers the failure, or "".
inline std::string InNamespace(const std::string& enter, const std::function<void()>& body) {
  std::string failure;
  std::thread thread([&] {
    if (enter.empty()) {
      if (unshare(CLONE_NEWNET) != 0) failure = "unshare(CLONE_NEWNET) failed";
    } else {
      const int fd = open(("/run/netns/" + enter).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) failure = "cannot enter " + enter;
      if (fd >= 0) close(fd);
    }
    if (failure.empty()) body();
  });
  thread.join();
  return failure;
}

inline std::string PingGroupRange() {
  std::ifstream file("/proc/sys/net/ipv4/ping_group_range");
  std::string range;
  std::getline(file, range);
  return range;
}

inline bool SetPingGroupRange(const std::string& range) {
  std::ofstream file("/proc/sys/net/ipv4/ping_group_range");
  file << range;
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace host::linux_host::netdiag

#endif  // TESTS_HOST_NETDIAG_NETNS_HELPERS_H_

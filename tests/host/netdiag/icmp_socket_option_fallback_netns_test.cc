// A datagram ICMP socket that refuses an option a run relies on is given up for a raw socket,
// and a run with neither says which option each kind refused. setsockopt is interposed for the
// test's own thread only; every other caller reaches the system's. Needs root for a private
// network namespace whose ping_group_range admits datagram sockets; skips otherwise.
#include <dlfcn.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "netdiag/icmp_socket.h"

namespace {

struct RefusedOption {
  int level = -1;
  int name = -1;
};
thread_local std::vector<RefusedOption> refused_options;

}  // namespace

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t size) {
  for (const RefusedOption& refused : refused_options) {
    if (refused.level == level && refused.name == name) {
      errno = ENOPROTOOPT;
      return -1;
    }
  }
  using Setsockopt = int (*)(int, int, int, const void*, socklen_t);
  static const auto system = reinterpret_cast<Setsockopt>(dlsym(RTLD_NEXT, "setsockopt"));
  return system(fd, level, name, value, size);
}

namespace host::linux_host::netdiag {
namespace {

TEST(IcmpSocketOptionFallbackTest, ADatagramSocketWithoutAnOptionGivesWayToARawOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  const struct {
    const char* what;
    IpFamily family;
    std::vector<RefusedOption> refused;
    bool opens;
    IcmpSocket::Kind kind;
    const char* says;  // what the failure text holds when nothing opens
  } kCases[] = {
      {"v4, every option", IpFamily::kV4, {}, true, IcmpSocket::Kind::kDatagram, ""},
      {"v4, no error queue",
       IpFamily::kV4,
       {{IPPROTO_IP, IP_RECVERR}},
       true,
       IcmpSocket::Kind::kRaw,
       ""},
      {"v6, no error queue",
       IpFamily::kV6,
       {{IPPROTO_IPV6, IPV6_RECVERR}},
       true,
       IcmpSocket::Kind::kRaw,
       ""},
      {"v4, no time stamps for either kind",
       IpFamily::kV4,
       {{SOL_SOCKET, SO_TIMESTAMPNS}},
       false,
       IcmpSocket::Kind::kRaw,
       "no usable ICMP socket: datagram socket: SO_TIMESTAMPNS refused: Protocol not available; "
       "raw socket: SO_TIMESTAMPNS refused: Protocol not available"},
      {"v4, no error queue and no raw filter",
       IpFamily::kV4,
       {{IPPROTO_IP, IP_RECVERR}, {SOL_RAW, ICMP_FILTER}},
       false,
       IcmpSocket::Kind::kRaw,
       "datagram socket: IP_RECVERR refused: Protocol not available; raw socket: ICMP_FILTER "
       "refused: Protocol not available"},
  };
  std::string skip;
  std::thread([&] {
    // The new namespace's ping_group_range admits datagram sockets for every group.
    if (unshare(CLONE_NEWNET) != 0 ||
        !(std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647" << std::flush)) {
      skip = "cannot set up a private namespace with datagram ICMP sockets";
      return;
    }
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.what);
      refused_options = c.refused;
      SocketFailure failure;
      const std::unique_ptr<IcmpSocket> socket = IcmpSocket::Open(c.family, &failure);
      refused_options.clear();
      ASSERT_EQ(socket != nullptr, c.opens) << failure.text;
      if (socket != nullptr) {
        EXPECT_EQ(socket->kind(), c.kind);
      } else {
        EXPECT_EQ(failure.error, SniffError::kSocketUnusable);
        EXPECT_NE(failure.text.find(c.says), std::string::npos) << failure.text;
      }
    }
  }).join();
  if (!skip.empty()) GTEST_SKIP() << skip;
}

}  // namespace
}  // namespace host::linux_host::netdiag

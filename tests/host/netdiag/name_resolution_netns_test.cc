// Name lookups inside private network and mount namespaces whose only name server (a UDP socket
// on 127.0.0.1:53 that reads nothing) never answers, with their own resolv.conf and /etc/hosts:
// a lookup answered from /etc/hosts never waits behind a hanging one, and shutting the library
// down never waits for a hanging lookup. Needs root; skips with the reason otherwise.
#include <arpa/inet.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "loopback_up.h"
#include "netdiag/net_diagnostic_library.h"
#include "probe_recorder.h"

namespace host::linux_host::netdiag {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The goals hold for an optimised build; sanitised debug builds run several times slower, and a
// lookup held up by the hanging one would still take its whole 10 s time-out.
#ifdef NDEBUG
constexpr int kSlowdown = 1;
#else
constexpr int kSlowdown = 10;
#endif
constexpr milliseconds kStartGoal{50 * kSlowdown};
constexpr milliseconds kQuitGoal{200 * kSlowdown};

constexpr char kHostsName[] = "probes-hosts.test";
constexpr char kHangingName[] = "probes-hang.test";

std::string WriteTempFile(const std::string& text) {
  std::string path = (std::filesystem::temp_directory_path() / "probes-resolver-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  std::ofstream(path) << text;
  return path;
}

// A name server that takes every query and answers none.
int BindSilentNameServer() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Runs `body` on a thread in new network and mount namespaces (inherited by the threads the
// library starts from it) with `resolv` and `hosts` over /etc's. Answers the failure, or "".
std::string WithSilentNameServer(const std::function<void()>& body) {
  const std::string resolv = WriteTempFile("nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
  const std::string hosts =
      WriteTempFile(std::string("127.0.0.1 localhost\n127.0.0.1 ") + kHostsName + "\n");
  std::string failure;
  std::thread thread([&] {
    if (resolv.empty() || hosts.empty()) {
      failure = "cannot write the namespace's files";
    } else if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
      failure = "unshare failed";
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
               mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      failure = "cannot bind-mount resolv.conf and hosts";
    } else if (!BringLoopbackUp()) {
      failure = "cannot bring lo up";
    }
    if (!failure.empty()) return;
    const int server = BindSilentNameServer();
    if (server < 0) {
      failure = "cannot bind 127.0.0.1:53";
      return;
    }
    body();
    close(server);
  });
  thread.join();
  std::remove(resolv.c_str());
  std::remove(hosts.c_str());
  return failure;
}

TEST(NameResolutionNetnsTest, AHangingLookupHoldsUpNeitherAnotherRunNorShutdown) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for private namespaces";
  for (const bool use_cares : {false, true}) {
    SCOPED_TRACE(use_cares ? "c-ares" : "getaddrinfo");
    const std::string failure = WithSilentNameServer([&] {
      auto library = std::make_unique<NetDiagnosticLibrary>();
      const auto resolver = [use_cares](INetSniffer& sniffer) { sniffer.SetUseCares(use_cares); };
      auto hanging = std::make_unique<ProbeRecorder>();
      ASSERT_TRUE(hanging->Start(*library, kSnifferModePing, kHangingName, resolver));

      ProbeRecorder listed;
      const Clock::time_point scheduled = Clock::now();
      ASSERT_TRUE(listed.Start(*library, kSnifferModePing, kHostsName, [&](INetSniffer& sniffer) {
        resolver(sniffer);
        sniffer.SetPingTimes(1);
      }));
      ASSERT_TRUE(listed.WaitForRecords(1));
      const auto started_after = Clock::now() - scheduled;
      const std::vector<PacketSniffResult> records = listed.WaitForEnd();
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.front().state, kSniffStateStart);
      EXPECT_LT(started_after, kStartGoal);

      // The other lookup still hangs: no record yet, and shutdown does not wait for it.
      EXPECT_FALSE(hanging->WaitForRecords(1, milliseconds(0)));
      const Clock::time_point quit = Clock::now();
      hanging->sniffer()->Stop();
      hanging.reset();
      library.reset();
      EXPECT_LT(Clock::now() - quit, kQuitGoal);
    });
    if (!failure.empty()) GTEST_SKIP() << failure;
  }
}

}  // namespace
}  // namespace host::linux_host::netdiag

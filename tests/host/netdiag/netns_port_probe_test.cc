// TCP and UDP probes on the namespace chain (tests/netns/chain) whose routers and server drop
// ICMP echo requests, as many real paths do: they still trace every hop and reach the server,
// port open or closed; and answers are counted per prober while a system ping and traceroute
// probe the same way. IPv6 on loopback. Needs root, iproute2, nftables (and for the neighbours
// iputils ping and traceroute); skips with the reason otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_up.h"
#include "netdiag/net_diagnostic_library.h"
#include "netdiag/probe_outcome.h"
#include "netns_helpers.h"
#include "probe_recorder.h"

namespace host::linux_host::netdiag {
namespace {

constexpr char kRouter1[] = "198.18.1.1";
constexpr char kRouter2[] = "198.18.2.2";
constexpr char kServer[] = "198.18.3.2";

// Routers drop echo requests they would forward, the server those it would answer.
constexpr char kEchoFilter[] = R"(table inet echo_filter {
  chain input { type filter hook input priority 0; policy accept; icmp type echo-request drop; }
  chain forward { type filter hook forward priority 0; policy accept; icmp type echo-request drop; }
})";

// A listening socket on `address`:`port`; the kernel answers SYNs without an accept.
int Listen(const char* address, uint16_t port, int family = AF_INET) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage local{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    inet_pton(AF_INET, address, &v4->sin_addr);
    length = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    inet_pton(AF_INET6, address, &v6->sin6_addr);
    length = sizeof(sockaddr_in6);
  }
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0 || listen(fd, 64) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

std::function<void(INetSniffer&)> Probes(uint32_t protocol, uint16_t port, int count = 3) {
  return [=](INetSniffer& sniffer) {
    ASSERT_TRUE(sniffer.SetProbeProtocol(protocol, port));
    sniffer.SetPingTimes(count);
  };
}

std::vector<PacketSniffResult> Results(const std::vector<PacketSniffResult>& records) {
  std::vector<PacketSniffResult> results;
  for (const PacketSniffResult& record : records) {
    if (record.state == kSniffStateResult) results.push_back(record);
  }
  return results;
}

class NetnsPortProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    if (!CommandExists("ip") || !CommandExists("nft")) GTEST_SKIP() << "needs iproute2 and nft";
    prefix_ = "pp" + std::to_string(getpid());
    up_ = true;
    ASSERT_EQ(Chain("up " + prefix_), 0);
    for (const char* ns : {"-r1", "-r2", "-s"}) {
      ASSERT_EQ(std::system(("ip netns exec " + prefix_ + ns + " nft -f - <<'EOF'\n" + kEchoFilter +
                             "\nEOF")
                                .c_str()),
                0);
    }
    ASSERT_EQ(InNamespace(prefix_ + "-s", [this] { listener_ = Listen(kServer, 443); }), "");
    ASSERT_GE(listener_, 0);
  }
  void TearDown() override {
    if (listener_ >= 0) close(listener_);
    if (up_) Chain("down " + prefix_);
  }
  static int Chain(const std::string& arguments) {
    return std::system((std::string(KORVO_NETNS_CHAIN) + " " + arguments).c_str());
  }
  // The records of one run from the client namespace (raw ICMP sockets unless `datagram`).
  // Names are looked up through `resolv_conf` (the system's when empty).
  std::vector<PacketSniffResult> Run(uint32_t mode, const std::function<void(INetSniffer&)>& set,
                                     const std::string& target = kServer, bool datagram = false,
                                     const std::string& resolv_conf = "") {
    std::vector<PacketSniffResult> records;
    EXPECT_EQ(InNamespace(prefix_ + "-c",
                          [&] {
                            if (!SetPingGroupRange(datagram ? "0 2147483647" : "1 0")) return;
                            NetDiagnosticLibrary library([] { return true; }, resolv_conf);
                            ProbeRecorder recorder;
                            if (recorder.Start(library, mode, target, set)) {
                              records = recorder.WaitForEnd();
                            }
                          }),
              "");
    return Results(records);
  }

  // The hop addresses `traceroute -n -q 1 ARGS` prints from the client namespace, one per hop
  // ("*" for a silent one): the reference our tcp and udp routes are held to.
  std::vector<std::string> ReferenceHops(const std::string& args) {
    std::istringstream lines(CommandOutput("ip netns exec " + prefix_ + "-c traceroute -n -q 1 " +
                                           args + " 2>/dev/null"));
    const std::regex hop(R"(^\s*\d+\s+(\S+))");
    std::vector<std::string> hops;
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_search(line, match, hop)) hops.push_back(match[1]);
    }
    return hops;
  }

  std::string prefix_;
  bool up_ = false;
  int listener_ = -1;
};

TEST_F(NetnsPortProbeTest, EchoFiltersHideThePathFromIcmpOnly) {
  const std::vector<PacketSniffResult> icmp =
      Run(kSnifferModeTraceroute, [](INetSniffer& s) { s.SetMaxHops(4); });
  ASSERT_FALSE(icmp.empty());
  for (const PacketSniffResult& hop : icmp) EXPECT_FALSE(hop.is_destination) << hop.index;

  struct Case {
    const char* name;
    uint32_t protocol;
    uint16_t port;
    const char* port_state;  // "" for udp, which has none
  };
  const Case cases[] = {{"tcp open", kProbeProtocolTcp, 443, "open"},
                        {"tcp closed", kProbeProtocolTcp, 444, "closed"},
                        {"udp", kProbeProtocolUdp, 33434, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PacketSniffResult> hops =
        Run(kSnifferModeTraceroute, Probes(c.protocol, c.port));
    ASSERT_EQ(hops.size(), 3u);
    EXPECT_EQ(hops[0].ip.value_or(""), kRouter1);
    EXPECT_EQ(hops[0].status, kProbeTimeExceeded);
    EXPECT_EQ(hops[1].ip.value_or(""), kRouter2);
    EXPECT_EQ(hops[2].ip.value_or(""), kServer);
    EXPECT_TRUE(hops[2].is_destination);
    EXPECT_EQ(hops[2].status, kProbeReply);
    EXPECT_EQ(hops[2].port_state.value_or(""), c.port_state);
    EXPECT_GT(hops[2].rtt, 0);
  }

  // traceroute -T and -U on the same chain see the same path, as far as the server.
  if (!CommandExists("traceroute")) GTEST_SKIP() << "needs traceroute to compare with";
  const std::vector<std::string> path = {kRouter1, kRouter2, kServer};
  EXPECT_EQ(ReferenceHops("-T -p 443 -m 4 " + std::string(kServer)), path);
  EXPECT_EQ(ReferenceHops("-U -p 33434 -m 4 " + std::string(kServer)), path);
}

TEST_F(NetnsPortProbeTest, TcpMtrAndConnectPingReachTheServerWithoutLoss) {
  const std::vector<PacketSniffResult> rounds =
      Run(kSnifferModeMtr, Probes(kProbeProtocolTcp, 443));
  ASSERT_GE(rounds.size(), 3u);
  const PacketSniffResult& last = rounds.back();
  EXPECT_EQ(last.index, 3u);
  EXPECT_TRUE(last.is_destination);
  EXPECT_EQ(last.lost.value_or(100), 0);
  EXPECT_EQ(last.sent.value_or(0), 3u);
  EXPECT_EQ(last.port_state.value_or(""), "open");

  const std::vector<PacketSniffResult> pings =
      Run(kSnifferModePing, Probes(kProbeProtocolTcp, 443));
  ASSERT_EQ(pings.size(), 3u);
  for (const PacketSniffResult& reply : pings) {
    EXPECT_TRUE(reply.is_destination);
    EXPECT_EQ(reply.port_state.value_or(""), "open");
    EXPECT_GT(reply.rtt, 0);
    EXPECT_LT(reply.rtt, 50);
  }
}

// A router rations one kind of answer per source address (route errors: five at once, then one
// a second), whoever asks; here the route exists and a filter refuses it, which is not rationed,
// so every prober must count every answer of its own and none of another's.
TEST_F(NetnsPortProbeTest, EveryAnswerIsCountedWhileOthersProbeTheSameWay) {
  if (!CommandExists("ping") || !CommandExists("traceroute")) {
    GTEST_SKIP() << "needs iputils ping and traceroute beside ours";
  }
  const std::string refused = "198.18.9.9";
  ASSERT_EQ(
      std::system(("ip -n " + prefix_ + "-r1 route add 198.18.9.0/24 via 198.18.2.2 && " +
                   "ip netns exec " + prefix_ + "-r1 nft insert rule inet echo_filter forward " +
                   "ip daddr 198.18.9.0/24 reject with icmp type net-unreachable")
                      .c_str()),
      0);
  for (bool datagram : {false, true}) {
    SCOPED_TRACE(datagram ? "datagram socket" : "raw socket");
    const std::string in_client = "ip netns exec " + prefix_ + "-c ";
    std::string neighbour;
    std::thread ping([&] {
      neighbour = CommandOutput(in_client + "ping -n -c 40 -i 0.05 " + refused + " 2>&1");
    });
    ASSERT_EQ(
        std::system((in_client + "traceroute -n -q 3 " + refused + " >/dev/null 2>&1 &").c_str()),
        0);
    const std::vector<PacketSniffResult> ours = Run(
        kSnifferModePing, [](INetSniffer& s) { s.SetPingTimes(20); }, refused, datagram);
    ping.join();
    ASSERT_EQ(ours.size(), 20u);
    for (const PacketSniffResult& reply : ours) {
      EXPECT_EQ(reply.status, kProbeUnreachable);
      EXPECT_EQ(reply.ip.value_or(""), kRouter1);
    }
    EXPECT_NE(neighbour.find("+40 errors"), std::string::npos) << neighbour;
  }
}

// A name server in the client namespace knows every hop but router 2; another never answers.
TEST_F(NetnsPortProbeTest, HopsCarryTheirNamesWithoutWaitingForASilentResolver) {
  if (!CommandExists("dnsmasq")) GTEST_SKIP() << "needs dnsmasq";
  const std::string dir = "/tmp/" + prefix_ + "-dns";
  const std::string answering = dir + "/answering.conf";
  const std::string silent = dir + "/silent.conf";
  ASSERT_EQ(std::system(("mkdir -p " + dir + " && echo 'nameserver 127.0.0.1' >" + answering +
                         " && echo 'nameserver 198.18.1.99' >" + silent + " && ip netns exec " +
                         prefix_ + "-c dnsmasq --no-resolv --no-hosts " +
                         "--listen-address=127.0.0.1 --bind-interfaces --pid-file=" + dir +
                         "/pid --ptr-record=1.1.18.198.in-addr.arpa,r1.chain.test " +
                         "--ptr-record=2.3.18.198.in-addr.arpa,srv.chain.test")
                            .c_str()),
            0);
  const std::vector<std::string> expected = {"r1.chain.test", "", "srv.chain.test"};
  const std::vector<PacketSniffResult> trace =
      Run(kSnifferModeTraceroute, Probes(kProbeProtocolTcp, 443), kServer, false, answering);
  const std::vector<PacketSniffResult> mtr =
      Run(kSnifferModeMtr, Probes(kProbeProtocolTcp, 443, 20), kServer, false, answering);
  const std::vector<PacketSniffResult> unnamed =
      Run(kSnifferModeTraceroute, Probes(kProbeProtocolTcp, 443), kServer, false, silent);
  const std::vector<PacketSniffResult> names_off = Run(
      kSnifferModeTraceroute,
      [](INetSniffer& s) {
        Probes(kProbeProtocolTcp, 443)(s);
        s.SetReverseNames(false);
      },
      kServer, false, answering);
  std::system(("kill $(cat " + dir + "/pid); rm -rf " + dir).c_str());

  ASSERT_EQ(trace.size(), 3u);
  ASSERT_GE(mtr.size(), 3u);
  ASSERT_EQ(unnamed.size(), 3u);
  ASSERT_EQ(names_off.size(), 3u);
  for (size_t hop = 0; hop < 3; ++hop) {
    SCOPED_TRACE(hop + 1);
    EXPECT_EQ(trace[hop].name.value_or("?"), expected[hop]);
    // mtr does not wait: by its last round the names are in.
    EXPECT_EQ(mtr[mtr.size() - 3 + hop].name.value_or("?"), expected[hop]);
    EXPECT_EQ(unnamed[hop].name.value_or("?"), "");
    EXPECT_FALSE(names_off[hop].name.has_value());
  }
  EXPECT_TRUE(unnamed[2].is_destination);
}

TEST(PortProbeLoopbackTest, Ipv6TcpProbesSeeOpenAndClosedPorts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  std::vector<std::vector<PacketSniffResult>> runs;
  ASSERT_EQ(InNamespace("",
                        [&] {
                          if (!BringLoopbackUp()) return;
                          const int listener = Listen("::1", 8443, AF_INET6);
                          if (listener < 0) return;
                          NetDiagnosticLibrary library;
                          for (uint16_t port : {8443, 8444}) {
                            for (uint32_t mode : {kSnifferModePing, kSnifferModeTraceroute}) {
                              ProbeRecorder recorder;
                              if (recorder.Start(library, mode, "::1",
                                                 Probes(kProbeProtocolTcp, port, 2))) {
                                runs.push_back(Results(recorder.WaitForEnd()));
                              }
                            }
                          }
                          close(listener);
                        }),
            "");
  ASSERT_EQ(runs.size(), 4u);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(runs[i].empty());
    for (const PacketSniffResult& record : runs[i]) {
      EXPECT_TRUE(record.is_destination);
      EXPECT_EQ(record.ip.value_or(""), "::1");
      EXPECT_EQ(record.port_state.value_or(""), i < 2 ? "open" : "closed");
    }
  }
}

}  // namespace
}  // namespace host::linux_host::netdiag

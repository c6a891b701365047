// The network-diagnostic library inside network namespaces the test creates: datagram and raw
// ICMP sockets chosen by ping_group_range in a private namespace, and traceroute / mtr over a
// chain client -> router 1 -> router 2 -> server (198.18.0.0/15 only; tests/netns/chain).
// Needs root, iproute2 and nftables; skips with the reason otherwise.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "loopback_up.h"
#include "netdiag/icmp_socket.h"
#include "netdiag/net_diagnostic_library.h"
#include "netdiag/probe_outcome.h"
#include "netns_helpers.h"
#include "probe_recorder.h"

namespace host::linux_host::netdiag {
namespace {

TEST(NetnsProbeTest, PingGroupRangeChoosesDatagramOrRawSockets) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  struct Case {
    const char* range;
    IcmpSocket::Kind kind;
  } cases[] = {{"1 0", IcmpSocket::Kind::kRaw}, {"0 2147483647", IcmpSocket::Kind::kDatagram}};
  const std::string machine_range = PingGroupRange();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    std::vector<IcmpSocket::Kind> kinds;
    std::vector<std::vector<PacketSniffResult>> pings;
    const std::string failure = InNamespace("", [&] {
      if (!BringLoopbackUp() || !SetPingGroupRange(c.range)) return;
      for (IpFamily family : {IpFamily::kV4, IpFamily::kV6}) {
        if (auto socket = IcmpSocket::Open(family, nullptr)) kinds.push_back(socket->kind());
      }
      NetDiagnosticLibrary library;
      for (const char* ip : {"127.0.0.1", "::1"}) {
        ProbeRecorder recorder;
        if (!recorder.Start(library, kSnifferModePing, ip,
                            [](INetSniffer& s) { s.SetPingTimes(2); })) {
          return;
        }
        pings.push_back(recorder.WaitForEnd());
      }
    });
    ASSERT_EQ(failure, "");
    ASSERT_EQ(kinds.size(), 2u) << "an ICMP socket of each family";
    EXPECT_EQ(kinds[0], c.kind);
    EXPECT_EQ(kinds[1], c.kind);
    ASSERT_EQ(pings.size(), 2u);
    for (const auto& records : pings) {
      ASSERT_EQ(records.size(), 4u);
      EXPECT_EQ(records[1].status, 0u);
      EXPECT_EQ(records[2].status, 0u);
      EXPECT_EQ(records[1].index, 64u);
    }
  }
  EXPECT_EQ(PingGroupRange(), machine_range) << "the machine's own setting must stay";
}

// A namespace with nothing but its loopback has no route to 198.18.0.1: the kernel refuses
// every send, which each mode reports as status 4 with the system's text.
TEST(NetnsProbeTest, SendsWithoutARouteAreReportedAsFailed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  std::vector<std::vector<PacketSniffResult>> runs;
  ASSERT_EQ(InNamespace("",
                        [&] {
                          if (!BringLoopbackUp()) return;
                          NetDiagnosticLibrary library;
                          for (uint32_t mode : {kSnifferModeTraceroute, kSnifferModePing}) {
                            ProbeRecorder recorder;
                            if (!recorder.Start(library, mode, "198.18.0.1",
                                                [](INetSniffer& s) { s.SetPingTimes(2); })) {
                              return;
                            }
                            runs.push_back(recorder.WaitForEnd());
                          }
                        }),
            "");
  ASSERT_EQ(runs.size(), 2u);
  const std::vector<PacketSniffResult>& trace = runs[0];
  ASSERT_EQ(trace.size(), 3u) << "the first hop, then the end";
  EXPECT_EQ(trace[1].status, 4u);
  EXPECT_EQ(trace[1].description.value_or(""), "Network is unreachable");
  const std::vector<PacketSniffResult>& ping = runs[1];
  ASSERT_EQ(ping.size(), 4u);
  EXPECT_EQ(ping[1].status, 4u);
  EXPECT_EQ(ping[2].description.value_or(""), "Network is unreachable");
  EXPECT_EQ(ping[3].state, kSniffStateFinished);
}

// The adapters as `ip -j addr` shows them: names in its order, up and running, the MAC of
// Ethernet and loopback links, and every address. In a private namespace with a veth pair (one
// end down), so nothing else on the machine changes the picture between the two looks.
TEST(AdapterListTest, MatchesWhatIpShows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  if (!CommandExists("ip")) GTEST_SKIP() << "needs iproute2 (ip)";
  std::string text;
  std::vector<NetworkInfoResult> infos(2);
  std::vector<bool> listed;
  ASSERT_EQ(InNamespace("",
                        [&] {
                          if (std::system("ip link set lo up && ip link add kda type veth peer "
                                          "name kdb && ip link set kda addrgenmode none && "
                                          "ip addr add 198.18.7.1/24 dev kda && ip link set kda "
                                          "up") != 0) {
                            return;
                          }
                          text = CommandOutput("ip -j addr");
                          NetDiagnosticLibrary library([] { return true; });
                          listed = {library.GetNetworkInfo(false, &infos[0]),
                                    library.GetNetworkInfo(true, &infos[1])};
                        }),
            "");
  Json::Value links;
  ASSERT_TRUE(host::ParseJsonText(text, &links) && links.isArray()) << text;
  ASSERT_EQ(listed, (std::vector<bool>{true, true}));
  for (bool ipv4_only : {false, true}) {
    SCOPED_TRACE(ipv4_only ? "IPv4 only" : "both families");
    const NetworkInfoResult& info = infos[ipv4_only ? 1 : 0];
    ASSERT_EQ(info.adapters.size(), links.size());
    for (Json::ArrayIndex i = 0; i < links.size(); ++i) {
      const Json::Value& link = links[i];
      const AdapterRecord& adapter = info.adapters[i];
      SCOPED_TRACE(adapter.name);
      EXPECT_EQ(adapter.name, link["ifname"].asString());
      bool up = false, lower_up = false;
      for (const Json::Value& flag : link["flags"]) {
        up = up || flag == "UP";
        lower_up = lower_up || flag == "LOWER_UP";
      }
      EXPECT_EQ(adapter.active, up && lower_up);
      const std::string type = link["link_type"].asString();
      if (type == "ether" || type == "loopback") {
        EXPECT_EQ(adapter.mac_address, link["address"].asString());
      }
      std::vector<std::string> v4, v6;
      for (const Json::Value& address : link["addr_info"]) {
        (address["family"] == "inet" ? v4 : v6).push_back(address["local"].asString());
      }
      auto sorted = [](std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
      };
      EXPECT_EQ(sorted(adapter.ipv4), sorted(v4));
      EXPECT_EQ(sorted(adapter.ipv6), ipv4_only ? std::vector<std::string>() : sorted(v6));
    }
  }
}

// The chain of four namespaces, removed when the test ends, however it ends.
class NetnsChainTest : public ::testing::Test {
 protected:
  static constexpr const char* kServer = "198.18.3.2";

  // `links`: none for veth pairs, or three of the user-space link's RTT_MS[:JITTER_MS[:LOSS]].
  void Up(int drop_percent, const std::string& links = "") {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    if (!CommandExists("ip")) GTEST_SKIP() << "needs iproute2 (ip)";
    if (drop_percent > 0 && !CommandExists("nft")) GTEST_SKIP() << "needs nftables (nft)";
    if (!links.empty() && (access("/dev/net/tun", R_OK | W_OK) != 0 || !CommandExists("python3"))) {
      GTEST_SKIP() << "needs /dev/net/tun and python3 for the delayed links";
    }
    prefix_ = "mtr" + std::to_string(getpid()) + "-" + std::to_string(++serial_);
    up_ = true;
    ASSERT_EQ(Chain("up " + prefix_ + " " + std::to_string(drop_percent) + " " + links), 0);
  }
  void TearDown() override {
    if (up_) Chain("down " + prefix_);
  }
  static int Chain(const std::string& arguments) {
    return std::system((std::string(KORVO_NETNS_CHAIN) + " " + arguments).c_str());
  }
  // The records of one run from the client namespace, with raw sockets or, when `datagram`,
  // with the unprivileged datagram sockets that ping_group_range admits.
  std::vector<PacketSniffResult> RunFromClient(uint32_t mode,
                                               const std::function<void(INetSniffer&)>& set,
                                               const std::string& target = kServer,
                                               bool datagram = false) {
    std::vector<PacketSniffResult> records;
    EXPECT_EQ(InNamespace(prefix_ + "-c",
                          [&] {
                            if (!SetPingGroupRange(datagram ? "0 2147483647" : "1 0")) return;
                            NetDiagnosticLibrary library;
                            ProbeRecorder recorder;
                            if (recorder.Start(library, mode, target, set)) {
                              records = recorder.WaitForEnd();
                            }
                          }),
              "");
    return records;
  }

  // The hops `traceroute -I -n -q 3` from the client lists: the first address of each line, or
  // "" for a hop without any.
  std::vector<std::string> SystemTraceroute(const std::string& options) {
    const std::string out = CommandOutput("ip netns exec " + prefix_ + "-c traceroute -I -n -q 3 " +
                                          options + " " + kServer + " 2>/dev/null");
    std::vector<std::string> hops;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string word, first;
      words >> word;  // the hop number
      while (first.empty() && words >> word) {
        if (word.find('.') != std::string::npos &&
            word.find_first_not_of("0123456789.") == std::string::npos) {
          first = word;
        }
      }
      hops.push_back(first);
    }
    return hops;
  }

  // The median round trip of ten echoes of the system's ping from the client; none without it.
  std::optional<double> SystemPingMedian(const std::string& address) {
    if (!CommandExists("ping")) return std::nullopt;
    const std::string out = CommandOutput("ip netns exec " + prefix_ + "-c ping -n -c 10 -i 0.05 " +
                                          address + " 2>/dev/null");
    std::vector<double> times;
    for (size_t at = out.find("time="); at != std::string::npos; at = out.find("time=", at + 5)) {
      times.push_back(std::strtod(out.c_str() + at + 5, nullptr));
    }
    if (times.empty()) return std::nullopt;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }

  std::string prefix_;
  bool up_ = false;
  static inline int serial_ = 0;
};

const std::vector<std::string> kHops = {"198.18.1.1", "198.18.2.2", "198.18.3.2"};

// The records of one round of mtr: the last `hops` result records before the end record.
std::vector<PacketSniffResult> LastRound(const std::vector<PacketSniffResult>& records,
                                         size_t hops) {
  if (records.size() < hops + 2) return {};
  return {records.end() - 1 - static_cast<std::ptrdiff_t>(hops), records.end() - 1};
}

std::vector<std::string> Repliers(const std::vector<PacketSniffResult>& hops) {
  std::vector<std::string> repliers;
  for (const PacketSniffResult& hop : hops) {
    repliers.push_back(hop.ip_list && !hop.ip_list->empty() ? hop.ip_list->front()
                                                            : hop.ip.value_or(""));
  }
  return repliers;
}

TEST_F(NetnsChainTest, TracerouteAndMtrReportTheThreeHopsInOrder) {
  Up(0);
  for (bool datagram : {false, true}) {
    SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
    const std::vector<PacketSniffResult> trace =
        RunFromClient(kSnifferModeTraceroute, {}, kServer, datagram);
    ASSERT_EQ(trace.size(), 5u);
    for (size_t hop = 1; hop <= 3; ++hop) {
      SCOPED_TRACE(hop);
      EXPECT_EQ(trace[hop].index, hop);
      EXPECT_EQ(trace[hop].ip.value_or(""), kHops[hop - 1]);
      EXPECT_EQ(trace[hop].is_destination, hop == 3);
      EXPECT_EQ(trace[hop].status, hop == 3 ? 0u : 3u);
    }
  }
  const std::vector<PacketSniffResult> mtr =
      RunFromClient(kSnifferModeMtr, [](INetSniffer& s) { s.SetPingTimes(2); });
  ASSERT_EQ(mtr.size(), 1u + 2 * 3 + 1);
  for (size_t i = 0; i < 6; ++i) {
    const PacketSniffResult& hop = mtr[1 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(hop.index, i % 3 + 1);
    EXPECT_EQ(hop.ip_list, std::vector<std::string>{kHops[i % 3]});
    EXPECT_EQ(hop.sent, i / 3 + 1);
    EXPECT_EQ(hop.lost, 0.0);
  }
}

// On a path of sub-millisecond hops a hop's time is of the order a ping of that hop measures,
// not the tenth of it that a burst of probes on a warm CPU shows. Only that fault is held here:
// how close it comes (within 20 us of ping's median on a quiet machine) is for
// bench/compare_probes, since a shared machine's load moves single microseconds either way.
TEST_F(NetnsChainTest, TraceTimesOnAFastPathAgreeWithPing) {
  Up(0);
  const std::vector<PacketSniffResult> trace = RunFromClient(kSnifferModeTraceroute, {});
  ASSERT_EQ(trace.size(), 5u);
  for (size_t hop = 1; hop <= 3; ++hop) {
    SCOPED_TRACE(kHops[hop - 1]);
    const std::vector<PacketSniffResult> ping = RunFromClient(
        kSnifferModePing, [](INetSniffer& s) { s.SetPingTimes(5); }, kHops[hop - 1]);
    ASSERT_EQ(ping.size(), 7u);
    double fastest = ping[1].rtt;
    for (size_t i = 1; i <= 5; ++i) fastest = std::min(fastest, ping[i].rtt);
    EXPECT_GE(trace[hop].rtt, fastest / 3);
  }
}

// Router 1 refuses to forward to 198.18.9.0/24 (an nftables reject: the kernel's own "no
// route" errors are rate-limited machine-wide, too few for a test). TTL 1 still expires there,
// so the refusal shows at hop 2, from router 1, and the runs end with it.
TEST_F(NetnsChainTest, ARefusedTargetEndsWithTheRefusingHop) {
  Up(0);
  if (!CommandExists("nft")) GTEST_SKIP() << "needs nftables (nft)";
  const std::string r1 = prefix_ + "-r1";
  ASSERT_EQ(std::system(("ip -n " + r1 + " route add 198.18.9.0/24 via 198.18.2.2 && " +
                         "ip netns exec " + r1 +
                         " nft 'add table inet refuse; add chain inet refuse forward { type "
                         "filter hook forward priority 0; }; add rule inet refuse forward ip "
                         "daddr 198.18.9.0/24 reject with icmp type host-unreachable'")
                            .c_str()),
            0);
  for (bool datagram : {false, true}) {
    SCOPED_TRACE(datagram ? "datagram sockets" : "raw sockets");
    const std::vector<PacketSniffResult> trace =
        RunFromClient(kSnifferModeTraceroute, {}, "198.18.9.9", datagram);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[1].status, 3u);
    EXPECT_EQ(trace[2].index, 2u);
    EXPECT_EQ(trace[2].ip.value_or(""), "198.18.1.1");
    EXPECT_EQ(trace[2].status, 2u);
    EXPECT_EQ(trace[2].description.value_or(""), "host unreachable");
    EXPECT_FALSE(trace[2].is_destination);
    const std::vector<PacketSniffResult> ping = RunFromClient(
        kSnifferModePing, [](INetSniffer& s) { s.SetPingTimes(2); }, "198.18.9.9", datagram);
    ASSERT_EQ(ping.size(), 4u);
    EXPECT_EQ(ping[1].status, 2u);
    EXPECT_EQ(ping[1].ip.value_or(""), "198.18.1.1");
    EXPECT_EQ(ping[2].description.value_or(""), "host unreachable");
  }
}

TEST_F(NetnsChainTest, MtrLossAtTheServerFollowsTheDropRule) {
  constexpr int kDropPercent = 30;
  constexpr int kRounds = 60;
  Up(kDropPercent);
  const std::vector<PacketSniffResult> mtr =
      RunFromClient(kSnifferModeMtr, [](INetSniffer& s) { s.SetPingTimes(kRounds); });
  ASSERT_GE(mtr.size(), 5u);
  // The last round's three hops.
  const PacketSniffResult* last = &mtr[mtr.size() - 4];
  EXPECT_EQ(last[0].lost, 0.0);
  EXPECT_EQ(last[1].lost, 0.0);
  EXPECT_EQ(last[2].index, 3u);
  EXPECT_EQ(last[2].sent, static_cast<uint32_t>(kRounds));
  ASSERT_TRUE(last[2].lost.has_value());
  // Binomial, 60 draws: 18 points is over three standard deviations.
  EXPECT_NEAR(*last[2].lost, kDropPercent, 18);
}

// 5, 20 and 10 ms round trips on the three links: no hop's round trip beats the sum of the links
// up to it; its fastest mtr round trip is within a millisecond of the system ping's median to
// that hop (which pays the link pump's own cost too), its average and traceroute's fastest close
// to it.
TEST_F(NetnsChainTest, PerHopAveragesFollowTheLinksDelays) {
  Up(0, "5 20 10");
  const std::vector<double> sums_ms = {5, 25, 35};
  // The first frames of a link wait for its neighbour lookup: one ping warms the whole path.
  RunFromClient(kSnifferModePing, [](INetSniffer& s) { s.SetPingTimes(1); });
  const std::vector<PacketSniffResult> mtr = RunFromClient(kSnifferModeMtr, [](INetSniffer& s) {
    s.SetProbeIntervalMs(100);
    s.SetPingTimes(10);
  });
  const std::vector<PacketSniffResult> trace = RunFromClient(kSnifferModeTraceroute, {});
  const std::vector<PacketSniffResult> last = LastRound(mtr, 3);
  ASSERT_EQ(last.size(), 3u);
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(Repliers(last), kHops);
  for (size_t hop = 0; hop < 3; ++hop) {
    SCOPED_TRACE(hop + 1);
    const double truth = SystemPingMedian(kHops[hop]).value_or(sums_ms[hop]);
    EXPECT_EQ(last[hop].lost, 0.0);
    EXPECT_GE(last[hop].best_rtt.value_or(0), sums_ms[hop] - 0.05) << "mtr";
    EXPECT_LE(last[hop].best_rtt.value_or(0), truth + 1.0) << "mtr";
    // A busy machine delays a few of the pump's frames by milliseconds: ten rounds' average
    // gets a little more room than the fastest round trip.
    EXPECT_NEAR(last[hop].rtt, truth, 2.0) << "mtr";
    // traceroute sends its probes in one burst, which the link pump carries a frame at a time,
    // and has one probe per hop: a frame that a busy machine holds back shows in full.
    EXPECT_NEAR(trace[hop + 1].rtt, truth, 5.0) << "traceroute";
    EXPECT_GE(trace[hop + 1].rtt, sums_ms[hop] - 0.05) << "traceroute";
  }
}

// Loss on the last link, each way, shows at the server's hop only: a probe is lost when its
// request or its reply is, 1 - 0.7 * 0.7 = 51% for 30% each way.
TEST_F(NetnsChainTest, LossOnTheLastLinkShowsAtTheServerOnly) {
  constexpr int kRounds = 60;
  Up(0, "1 1 1:0:30");
  const std::vector<PacketSniffResult> mtr = RunFromClient(kSnifferModeMtr, [](INetSniffer& s) {
    s.SetProbeIntervalMs(20);
    s.SetPingTimes(kRounds);
  });
  const std::vector<PacketSniffResult> last = LastRound(mtr, 3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].lost, 0.0);
  EXPECT_EQ(last[1].lost, 0.0);
  EXPECT_EQ(last[2].sent, static_cast<uint32_t>(kRounds));
  EXPECT_TRUE(last[2].is_destination);
  // Binomial, 60 draws: 20 points is over three standard deviations.
  EXPECT_NEAR(last[2].lost.value_or(0), 51, 20);
}

// The last link carries nothing but neighbour lookups: the server never answers. mtr shows
// where the path goes dark, once, in every round; traceroute lists every TTL up to its limit.
TEST_F(NetnsChainTest, ASilentDestinationIsShownAsOneSilentHop) {
  constexpr uint32_t kRounds = 4;
  Up(0, "1 1 1:0:100");
  const std::vector<PacketSniffResult> mtr = RunFromClient(
      kSnifferModeMtr, [](INetSniffer& s) { s.SetPingTimes(static_cast<int32_t>(kRounds)); });
  ASSERT_EQ(mtr.size(), 1 + 3 * kRounds + 1);
  for (uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (uint32_t hop = 1; hop <= 3; ++hop) EXPECT_EQ(mtr[1 + 3 * round + hop - 1].index, hop);
  }
  const std::vector<PacketSniffResult> last = LastRound(mtr, 3);
  EXPECT_EQ(Repliers(last), (std::vector<std::string>{kHops[0], kHops[1], ""}));
  EXPECT_EQ(last[2].ip_list, std::vector<std::string>{});
  EXPECT_EQ(last[2].status, kProbeNoReply);
  EXPECT_EQ(last[2].description.value_or(""), kNoReplyText);
  EXPECT_EQ(last[2].lost, 100.0);
  EXPECT_EQ(last[2].sent, kRounds);
  EXPECT_FALSE(last[2].is_destination);

  const std::vector<PacketSniffResult> trace =
      RunFromClient(kSnifferModeTraceroute, [](INetSniffer& s) { s.SetMaxHops(5); });
  ASSERT_EQ(trace.size(), 1u + 5 + 1);
  const std::vector<PacketSniffResult> hops(trace.begin() + 1, trace.end() - 1);
  EXPECT_EQ(Repliers(hops), (std::vector<std::string>{kHops[0], kHops[1], "", "", ""}));
  for (size_t hop = 2; hop < 5; ++hop) EXPECT_EQ(hops[hop].status, kProbeNoReply);
}

// Router 1 drops its own time-exceeded errors: hop 1 is silent, in mtr, in traceroute and in
// the system's traceroute alike, and the hops behind it are still found.
TEST_F(NetnsChainTest, ASilentMiddleRouterIsShownInItsPlace) {
  Up(0);
  if (!CommandExists("nft")) GTEST_SKIP() << "needs nftables (nft)";
  ASSERT_EQ(std::system(("ip netns exec " + prefix_ +
                         "-r1 nft 'add table inet quiet; add chain inet quiet output { type "
                         "filter hook output priority 0; }; add rule inet quiet output icmp "
                         "type time-exceeded drop'")
                            .c_str()),
            0);
  const std::vector<std::string> expected = {"", kHops[1], kHops[2]};
  const std::vector<PacketSniffResult> trace = RunFromClient(kSnifferModeTraceroute, {});
  ASSERT_EQ(trace.size(), 5u);
  const std::vector<PacketSniffResult> hops(trace.begin() + 1, trace.end() - 1);
  EXPECT_EQ(Repliers(hops), expected);
  EXPECT_EQ(hops[0].index, 1u);
  EXPECT_EQ(hops[0].status, kProbeNoReply);
  EXPECT_TRUE(hops[2].is_destination);
  if (CommandExists("traceroute")) {
    EXPECT_EQ(SystemTraceroute("-w 0.3"), expected);
  }

  const std::vector<PacketSniffResult> mtr =
      RunFromClient(kSnifferModeMtr, [](INetSniffer& s) { s.SetPingTimes(3); });
  const std::vector<PacketSniffResult> last = LastRound(mtr, 3);
  EXPECT_EQ(Repliers(last), expected);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].lost, 100.0);
  EXPECT_EQ(last[2].lost, 0.0);
}

}  // namespace
}  // namespace host::linux_host::netdiag

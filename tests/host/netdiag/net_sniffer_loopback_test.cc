// The network-diagnostic library against the loopback: the records of every mode, the
// setters' refusals of bad input, and the promises of Stop, Release and shutdown. Probing needs
// an ICMP socket (root, or a ping_group_range that admits us); without one the tests skip.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netdiag/icmp_socket.h"
#include "netdiag/net_diagnostic_library.h"
#include "netdiag/net_sniffer.h"
#include "probe_recorder.h"

namespace host::linux_host::netdiag {
namespace {

bool HaveLoopbackV6() {
  std::unique_ptr<IcmpSocket> socket = IcmpSocket::Open(IpFamily::kV6, nullptr);
  std::chrono::system_clock::time_point sent;
  return socket != nullptr && socket->SendEcho(*IpAddress::FromText("::1"), 1, 64, &sent) == 0;
}

class LoopbackProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!IcmpSocket::CanProbe(IpFamily::kV4)) GTEST_SKIP() << "no ICMP socket: needs root";
  }
  void SkipWithoutV6() {
    if (!HaveLoopbackV6()) GTEST_SKIP() << "no IPv6 loopback here";
  }

  NetDiagnosticLibrary library_;
};

void ExpectStartRecord(const PacketSniffResult& record, const std::string& ip,
                       const std::string& domain) {
  ASSERT_EQ(record.state, kSniffStateStart);
  ASSERT_TRUE(record.local_end && record.remote_end);
  EXPECT_EQ(record.local_end->ip, ip);
  EXPECT_FALSE(record.local_end->device_name.value_or("").empty());
  EXPECT_EQ(record.remote_end->ip, ip);
  EXPECT_EQ(record.remote_end->ip_type, ip.find(':') == std::string::npos ? 4u : 6u);
  EXPECT_EQ(record.remote_end->domain.value_or(""), domain);
}

TEST_F(LoopbackProbeTest, PingReportsEveryEchoThenTheEnd) {
  for (const std::string ip : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(ip);
    if (ip == "::1" && !HaveLoopbackV6()) continue;
    ProbeRecorder recorder;
    ASSERT_TRUE(
        recorder.Start(library_, kSnifferModePing, ip, [](INetSniffer& s) { s.SetPingTimes(3); }));
    const std::vector<PacketSniffResult> records = recorder.WaitForEnd();
    ASSERT_EQ(records.size(), 5u);
    ExpectStartRecord(records[0], ip, "");
    for (size_t i = 1; i <= 3; ++i) {
      EXPECT_EQ(records[i].state, kSniffStateResult);
      EXPECT_EQ(records[i].status, 0u);
      EXPECT_TRUE(records[i].is_destination);
      EXPECT_EQ(records[i].ip.value_or(""), ip);
      EXPECT_EQ(records[i].index, 64u) << "the reply's TTL";
      EXPECT_GT(records[i].rtt, 0);
      EXPECT_LT(records[i].rtt, 1000);
      EXPECT_FALSE(records[i].description.has_value());
    }
    EXPECT_EQ(records[4].state, kSniffStateFinished);
  }
}

TEST_F(LoopbackProbeTest, MultiPingReportsOneSummary) {
  for (const std::string target : {"127.0.0.1", "[::1]:443/path"}) {
    SCOPED_TRACE(target);
    if (target[0] == '[' && !HaveLoopbackV6()) continue;
    ProbeRecorder recorder;
    ASSERT_TRUE(recorder.Start(library_, kSnifferModePing, target, [](INetSniffer& s) {
      s.SetPingTimes(4);
      s.SetOnlyStatics(true);
    }));
    const std::vector<PacketSniffResult> records = recorder.WaitForEnd();
    ASSERT_EQ(records.size(), 3u);
    const PacketSniffResult& summary = records[1];
    EXPECT_EQ(summary.state, kSniffStateResult);
    EXPECT_EQ(summary.sent, 4u);
    EXPECT_EQ(summary.received, 4u);
    EXPECT_EQ(summary.lost, 0.0);
    ASSERT_TRUE(summary.minimum && summary.maximum && summary.average);
    EXPECT_LE(*summary.minimum, *summary.average);
    EXPECT_LE(*summary.average, *summary.maximum);
    EXPECT_EQ(records[2].state, kSniffStateFinished);
  }
}

TEST_F(LoopbackProbeTest, TracerouteToTheLoopbackIsOneHop) {
  for (const std::string ip : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(ip);
    if (ip == "::1" && !HaveLoopbackV6()) continue;
    ProbeRecorder recorder;
    ASSERT_TRUE(recorder.Start(library_, kSnifferModeTraceroute, ip));
    const std::vector<PacketSniffResult> records = recorder.WaitForEnd();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].index, 1u);
    EXPECT_TRUE(records[1].is_destination);
    EXPECT_EQ(records[1].ip.value_or(""), ip);
    EXPECT_EQ(records[2].state, kSniffStateFinished);
  }
}

TEST_F(LoopbackProbeTest, MtrReportsCumulativeRoundsOfOneHop) {
  ProbeRecorder recorder;
  ASSERT_TRUE(recorder.Start(library_, kSnifferModeMtr, "localhost", [](INetSniffer& s) {
    s.SetIpType(4);
    s.SetUseCares(true);
    s.SetPingTimes(3);
  }));
  const std::vector<PacketSniffResult> records = recorder.WaitForEnd();
  ASSERT_EQ(records.size(), 5u);
  ExpectStartRecord(records[0], "127.0.0.1", "localhost");
  for (uint32_t round = 1; round <= 3; ++round) {
    const PacketSniffResult& hop = records[round];
    EXPECT_EQ(hop.index, 1u);
    EXPECT_TRUE(hop.is_destination);
    EXPECT_EQ(hop.sent, round);
    EXPECT_EQ(hop.lost, 0.0);
    EXPECT_EQ(hop.ip_list, std::vector<std::string>{"127.0.0.1"});
    ASSERT_TRUE(hop.best_rtt && hop.worst_rtt && hop.std_dev && hop.last_jitter);
    EXPECT_LE(*hop.best_rtt, hop.rtt);
    EXPECT_LE(hop.rtt, *hop.worst_rtt);
  }
}

TEST_F(LoopbackProbeTest, NamesResolveWithEitherResolver) {
  for (bool cares : {false, true}) {
    SCOPED_TRACE(cares ? "c-ares" : "getaddrinfo");
    ProbeRecorder recorder;
    ASSERT_TRUE(recorder.Start(library_, kSnifferModePing, "localhost", [&](INetSniffer& s) {
      s.SetUseCares(cares);
      s.SetIpType(4);
      s.SetPingTimes(1);
    }));
    const std::vector<PacketSniffResult> records = recorder.WaitForEnd();
    ASSERT_EQ(records.size(), 3u);
    ExpectStartRecord(records[0], "127.0.0.1", "localhost");
  }
}

TEST_F(LoopbackProbeTest, WrongFamilyForALiteralIsAnErrorRecordThenTheEnd) {
  ProbeRecorder recorder;
  ASSERT_TRUE(recorder.Start(library_, kSnifferModeMtr, "127.0.0.1",
                             [](INetSniffer& s) { s.SetIpType(6); }));
  const std::vector<PacketSniffResult> records = recorder.WaitForEnd();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].state, kSniffStateError);
  EXPECT_EQ(records[0].error_code, static_cast<uint32_t>(SniffError::kResolveFailed));
  EXPECT_FALSE(records[0].description.value_or("").empty());
  EXPECT_EQ(records[1].state, kSniffStateStopped);
}

TEST(NetSnifferSettersTest, RefuseWhatTheyCannotTake) {
  NetDiagnosticLibrary library([] { return true; });
  INetSniffer* sniffer = nullptr;
  ASSERT_EQ(library.GetSniffer(kSnifferModePing, &sniffer), kNetDiagOk);
  struct UrlCase {
    std::string url;
    bool accepted;
  } urls[] = {
      {"", false},
      {std::string(10 * 1024, 'a'), false},
      {"::::", false},
      {"bad\x01name", false},
      {"two words", false},
      {"[::1", false},
      {"[::1]x", false},
      {"example.test", true},
      {"127.0.0.1:8080/x", true},
      {"::1", true},
      {"[::1]:80", true},
      {"https://example.test/path?q", true},
  };
  for (const UrlCase& c : urls) {
    EXPECT_EQ(sniffer->SetTargetURL(c.url), c.accepted) << c.url.substr(0, 40);
  }
  EXPECT_FALSE(sniffer->SetIpType(5));
  EXPECT_FALSE(sniffer->SetConsistTime(0));
  EXPECT_FALSE(sniffer->SetConsistTime(-3));
  EXPECT_FALSE(sniffer->SetPingTimes(0));
  EXPECT_FALSE(sniffer->SetMaxHops(0));
  EXPECT_FALSE(sniffer->SetProbeIntervalMs(0));
  EXPECT_EQ(sniffer->GetErrorCode(), kSnifferErrorInvalidValue);
  EXPECT_FALSE(sniffer->ScheduleCheck()) << "no callback yet";
  EXPECT_EQ(sniffer->GetErrorCode(), kSnifferErrorNotReady);
  sniffer->Release();
}

TEST(NetSnifferSettersTest, NoPrivilegeAnswersTheToolMissingCodes) {
  NetDiagnosticLibrary library([] { return false; });
  INetSniffer* sniffer = nullptr;
  EXPECT_EQ(library.GetSniffer(kSnifferModePing, &sniffer), kNetDiagNoPingTool);
  EXPECT_EQ(library.GetSniffer(kSnifferModeMtr, &sniffer), kNetDiagNoMtrTool);
  EXPECT_EQ(library.GetSniffer(kSnifferModeTraceroute, &sniffer), kNetDiagNoTracerouteTool);
  EXPECT_EQ(library.GetSniffer(0, &sniffer), kNetDiagInvalidMode);
  EXPECT_EQ(library.GetSniffer(4, &sniffer), kNetDiagInvalidMode);
  EXPECT_EQ(sniffer, nullptr);
}

// Stop and Release keep their promises across threads.
class SnifferStopTest : public LoopbackProbeTest {
 protected:
  // A ping that would run for minutes.
  static void LongPing(INetSniffer& sniffer) { sniffer.SetPingTimes(100000); }
};

TEST_F(SnifferStopTest, StopAndReleaseFromInsideTheCallback) {
  INetSniffer* sniffer = nullptr;
  ASSERT_EQ(library_.GetSniffer(kSnifferModePing, &sniffer), kNetDiagOk);
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  sniffer->SetProbeIntervalMs(10);
  LongPing(*sniffer);
  sniffer->SetTargetURL("127.0.0.1");
  sniffer->SetCallback([&](const PacketSniffResult* record) {
    if (++calls < 3 || record->state != kSniffStateResult) return;
    sniffer->Stop();
    sniffer->Stop();
    sniffer->Release();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    released.notify_all();
  });
  ASSERT_TRUE(sniffer->ScheduleCheck());
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(released.wait_for(lock, ProbeRecorder::kPatience, [&] { return done; }));
  lock.unlock();
  library_.Flush();
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(library_.live_runs(), 0u);
}

TEST_F(SnifferStopTest, NoCallbackAfterStopReturnsOnAnotherThread) {
  std::atomic<bool> stop_returned{false};
  std::atomic<int> late{0};
  INetSniffer* sniffer = nullptr;
  ASSERT_EQ(library_.GetSniffer(kSnifferModePing, &sniffer), kNetDiagOk);
  std::atomic<int> calls{0};
  sniffer->SetProbeIntervalMs(10);
  LongPing(*sniffer);
  sniffer->SetTargetURL("127.0.0.1");
  sniffer->SetCallback([&](const PacketSniffResult*) {
    if (stop_returned) ++late;
    ++calls;
  });
  ASSERT_TRUE(sniffer->ScheduleCheck());
  std::thread stopper([&] {
    const auto deadline = std::chrono::steady_clock::now() + ProbeRecorder::kPatience;
    while (calls < 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    sniffer->Stop();
    stop_returned = true;
  });
  stopper.join();
  EXPECT_GE(calls.load(), 5) << "the ping delivered too few replies to stop it mid-run";
  library_.Flush();
  EXPECT_EQ(late.load(), 0);
  sniffer->Stop();  // twice is harmless
  sniffer->Release();
}

size_t CountEntries(const char* folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

TEST_F(SnifferStopTest, ShutdownWithTwentyRunsInFlightLeavesNothingBehind) {
  const size_t threads_before = CountEntries("/proc/self/task");
  const size_t fds_before = CountEntries("/proc/self/fd");
  {
    auto library = std::make_unique<NetDiagnosticLibrary>();
    std::vector<std::unique_ptr<ProbeRecorder>> runs;
    for (uint32_t mode :
         {kSnifferModeMtr, kSnifferModeTraceroute, kSnifferModePing, kSnifferModePing}) {
      for (int i = 0; i < 5; ++i) {
        runs.push_back(std::make_unique<ProbeRecorder>());
        ASSERT_TRUE(runs.back()->Start(*library, mode, "127.0.0.1", [](INetSniffer& s) {
          s.SetConsistTime(3600);
          s.SetProbeIntervalMs(1000);
        }));
      }
    }
    for (auto& run : runs) ASSERT_TRUE(run->WaitForRecords(1));
    EXPECT_GE(library->live_runs(), 10u) << "most runs still in flight";
    // The module's order: the library dies after its users released their sniffers, but the
    // library must also survive being destroyed first.
    for (size_t i = 0; i < runs.size() / 2; ++i) runs[i].reset();
    library.reset();
  }
  EXPECT_EQ(CountEntries("/proc/self/task"), threads_before);
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds_before);
}

}  // namespace
}  // namespace host::linux_host::netdiag

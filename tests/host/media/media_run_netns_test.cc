// The media-path run against a real TURN server (coturn's turnserver, started by the test with
// its own configuration, long-term credentials and a certificate from a test CA) in the server
// namespace of the chain client -> r1 -> r2 -> server (198.18.0.0/15 only; tests/netns/chain),
// and over IPv6 on a private namespace's loopback. Needs root, iproute2, nftables and
// turnserver; skips with the reason otherwise.
#include <fcntl.h>
#include <openssl/pem.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "netdiag/net_diagnostic_library.h"
#include "temp_home.h"
#include "test_pki.h"

namespace host::linux_host::netdiag {
namespace {

constexpr const char* kServer = "198.18.3.2";
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "correct-horse";

bool CommandExists(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether `ss` (the command given) lists every "protocol port" of `sockets` within 5 s.
bool Listening(const std::string& ss, const std::vector<std::string>& sockets) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    bool all = true;
    for (const std::string& socket : sockets) {
      const std::string protocol = socket.substr(0, socket.find(' '));
      const std::string port = socket.substr(socket.find(' ') + 1);
      const std::string check =
          ss + " 2>/dev/null | grep '^" + protocol + "' | grep -q ':" + port + " '";
      all = all && std::system(check.c_str()) == 0;
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Collects one run's records until its report.
class MediaRecorder {
 public:
  MediaProbeCallback Callback() {
    return [this](const MediaProbeRecord& record) {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(record);
      if (record.kind == MediaProbeRecord::kReport) done_.notify_all();
    };
  }
  std::vector<MediaProbeRecord> WaitForReport(std::chrono::seconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait_for(lock, deadline, [this] {
      return !records_.empty() && records_.back().kind == MediaProbeRecord::kReport;
    });
    return records_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<MediaProbeRecord> records_;
};

// Runs `body` on a thread in namespace `name` (a new private one when empty).
void InNamespace(const std::string& name, const std::function<void()>& body) {
  std::thread thread([&] {
    if (name.empty()) {
      ASSERT_EQ(unshare(CLONE_NEWNET), 0);
    } else {
      const int fd = open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
      close(fd);
    }
    body();
  });
  thread.join();
}

MediaProbeRecord RunProbe(const MediaProbeSettings& settings, std::chrono::seconds deadline) {
  NetDiagnosticLibrary library;
  IMediaProbe* probe = nullptr;
  EXPECT_EQ(library.GetMediaProbe(&probe), kNetDiagOk);
  MediaRecorder recorder;
  EXPECT_TRUE(probe->Start(settings, recorder.Callback()));
  std::vector<MediaProbeRecord> records = recorder.WaitForReport(deadline);
  probe->Release();
  if (records.empty() || records.back().kind != MediaProbeRecord::kReport) {
    ADD_FAILURE() << "no report within " << deadline.count() << " s";
    return MediaProbeRecord();
  }
  return records.back();
}

MediaEndpoint Endpoint(MediaTransport transport, uint16_t port,
                       const std::string& password = kPassword) {
  return {transport, kServer, port, kUser, password};
}

std::vector<std::string> Outcomes(const MediaProbeRecord& report) {
  std::vector<std::string> outcomes;
  for (const MediaAttempt& attempt : report.attempts) {
    outcomes.push_back(std::string(MediaTransportName(attempt.transport)) + ":" +
                       std::to_string(static_cast<int>(attempt.outcome)) + ":" +
                       std::to_string(static_cast<int>(attempt.reason)));
  }
  return outcomes;
}

std::string Outcome(MediaTransport transport, MediaOutcome outcome, MediaFailure reason) {
  return std::string(MediaTransportName(transport)) + ":" +
         std::to_string(static_cast<int>(outcome)) + ":" + std::to_string(static_cast<int>(reason));
}

class MediaRunNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    for (const char* tool : {"ip", "nft", "turnserver", "python3"}) {
      if (!CommandExists(tool)) GTEST_SKIP() << "needs " << tool;
    }
    if (access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "needs /dev/net/tun";
    prefix_ = "media" + std::to_string(getpid());
    up_ = true;
    // 20 ms round trip over the user-space links, 1 ms jitter on the first.
    ASSERT_EQ(Chain("up " + prefix_ + " 0 10:1 5 5"), 0);
    MakeCertificates();
    StartTurnServer();
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    if (up_) Chain("down " + prefix_);
    unsetenv("SSL_CERT_FILE");
  }
  static int Chain(const std::string& arguments) {
    return std::system((std::string(KORVO_NETNS_CHAIN) + " " + arguments).c_str());
  }
  int InServer(const std::string& command) {
    return std::system(("ip netns exec " + prefix_ + "-s " + command).c_str());
  }

  void MakeCertificates() {
    TestIdentity ca = MakeIdentity({"Korvo Test CA", {}, true, 1});
    // The server is named by its address: the name list carries an IP entry too.
    TestIdentity leaf =
        MakeIdentity({"turn", {std::string("turn.test,IP:") + kServer}, false, 2}, &ca);
    ca_file_ = home_.path() + "/ca.pem";
    cert_file_ = home_.path() + "/turn.pem";
    key_file_ = home_.path() + "/turn.key";
    std::ofstream(ca_file_) << PemOf(ca.cert.get());
    std::ofstream(cert_file_) << PemOf(leaf.cert.get());
    BIO* bio = BIO_new_file(key_file_.c_str(), "w");
    ASSERT_NE(bio, nullptr);
    PEM_write_bio_PrivateKey(bio, leaf.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(bio);
  }

  void StartTurnServer() {
    const std::string config = home_.path() + "/turnserver.conf";
    std::ofstream(config) << "listening-ip=" << kServer << "\nrelay-ip=" << kServer
                          << "\nlistening-port=3478\ntls-listening-port=5349\n"
                          << "lt-cred-mech\nuser=" << kUser << ":" << kPassword
                          << "\nrealm=korvo.test\ncert=" << cert_file_ << "\npkey=" << key_file_
                          << "\nno-cli\nno-dtls\nno-multicast-peers\nallow-loopback-peers\n"
                          << "pidfile=" << home_.path()
                          << "/turnserver.pid\nlog-file=" << home_.path()
                          << "/turn.log\nsimple-log\n";
    server_ = fork();
    if (server_ == 0) {
      const std::string ns = prefix_ + "-s";
      execlp("ip", "ip", "netns", "exec", ns.c_str(), "turnserver", "-c", config.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(server_, 0);
    if (!Listening("ip netns exec " + prefix_ + "-s ss -ltnu",
                   {"udp 3478", "tcp 3478", "tcp 5349"})) {
      FAIL() << "turnserver did not start";
    }
  }

  MediaProbeRecord FromClient(const MediaProbeSettings& settings,
                              std::chrono::seconds deadline = std::chrono::seconds(40)) {
    MediaProbeRecord report;
    InNamespace(prefix_ + "-c", [&] { report = RunProbe(settings, deadline); });
    return report;
  }

  TempHome home_;
  std::string prefix_;
  bool up_ = false;
  pid_t server_ = -1;
  std::string ca_file_, cert_file_, key_file_;
};

TEST_F(MediaRunNetnsTest, UdpIsAnsweredWithTheLinksFigures) {
  MediaProbeSettings settings;
  settings.endpoints = {{MediaTransport::kUdp, kServer, 3478, "", ""}};
  settings.rate = 50;
  settings.duration = 2;
  const MediaProbeRecord report = FromClient(settings);
  ASSERT_EQ(report.transport, MediaTransport::kUdp);
  EXPECT_EQ(report.mapped_address, "198.18.1.2");
  EXPECT_NE(report.mapped_port, 0);
  EXPECT_EQ(report.stats.sent, 100u);
  EXPECT_GE(report.stats.received, 95u);
  EXPECT_GE(report.stats.rtt_min, 20.0);
  EXPECT_LT(report.stats.rtt_avg, 30.0);
  EXPECT_EQ(Outcomes(report),
            std::vector<std::string>{
                Outcome(MediaTransport::kUdp, MediaOutcome::kAnswered, MediaFailure::kNone)});
}

TEST_F(MediaRunNetnsTest, BlockedUdpFallsBackToTheRelayOverTcpThenTls) {
  setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
  ASSERT_EQ(InServer("nft 'add table inet media; add chain inet media input { type filter hook "
                     "input priority 0; }; add rule inet media input udp dport 3478 drop'"),
            0);
  MediaProbeSettings settings;
  settings.endpoints = {{MediaTransport::kUdp, kServer, 3478, "", ""},
                        Endpoint(MediaTransport::kTurnUdp, 3478),
                        Endpoint(MediaTransport::kTurnTcp, 3478),
                        Endpoint(MediaTransport::kTurnTls, 5349)};
  settings.duration = 1;
  const auto blocked = [](MediaTransport transport, MediaFailure reason) {
    return Outcome(transport, MediaOutcome::kNoAnswer, reason);
  };
  const auto answered = [](MediaTransport transport) {
    return Outcome(transport, MediaOutcome::kAnswered, MediaFailure::kNone);
  };
  MediaProbeRecord report = FromClient(settings);
  ASSERT_EQ(report.transport, MediaTransport::kTurnTcp);
  EXPECT_EQ(Outcomes(report), (std::vector<std::string>{
                                  blocked(MediaTransport::kUdp, MediaFailure::kServerSilent),
                                  blocked(MediaTransport::kTurnUdp, MediaFailure::kServerSilent),
                                  answered(MediaTransport::kTurnTcp)}));
  EXPECT_EQ(report.relayed_address, kServer);
  EXPECT_GE(report.stats.received, 45u);
  EXPECT_GE(report.stats.rtt_min, 20.0);

  ASSERT_EQ(InServer("nft 'add rule inet media input tcp dport 3478 drop'"), 0);
  report = FromClient(settings);
  ASSERT_EQ(report.transport, MediaTransport::kTurnTls);
  ASSERT_EQ(report.attempts.size(), 4u);
  EXPECT_EQ(Outcomes(report)[2], blocked(MediaTransport::kTurnTcp, MediaFailure::kPortBlocked));
  EXPECT_GE(report.stats.received, 45u);
}

TEST_F(MediaRunNetnsTest, RefusalsAndSilenceAreNamed) {
  // No CA in the trust store: the test CA's leaf is not trusted.
  MediaProbeSettings settings;
  settings.duration = 1;
  settings.endpoints = {Endpoint(MediaTransport::kTurnUdp, 3478, "wrong"),
                        Endpoint(MediaTransport::kTurnTls, 5349)};
  MediaProbeRecord report = FromClient(settings);
  EXPECT_FALSE(report.transport.has_value());
  ASSERT_EQ(report.attempts.size(), 2u);
  EXPECT_EQ(report.attempts[0].outcome, MediaOutcome::kRefused);
  EXPECT_EQ(report.attempts[0].reason, MediaFailure::kWrongCredentials);
  EXPECT_EQ(report.attempts[0].error_code, 401);
  EXPECT_EQ(report.attempts[0].error_reason, "Unauthorized");
  EXPECT_EQ(report.attempts[1].outcome, MediaOutcome::kTlsFailure);
  EXPECT_EQ(report.attempts[1].reason, MediaFailure::kCertificateUntrusted);
  EXPECT_NE(report.attempts[1].detail.find("certificate verify failed"), std::string::npos);

  // A silent server: every transport gives up within the bounded wait, not the duration.
  ASSERT_EQ(InServer("nft 'add table inet mute; add chain inet mute input { type filter hook "
                     "input priority 0; }; add rule inet mute input ip saddr 198.18.1.2 drop'"),
            0);
  settings.duration = 30;
  settings.endpoints = {{MediaTransport::kUdp, kServer, 3478, "", ""},
                        Endpoint(MediaTransport::kTurnUdp, 3478),
                        Endpoint(MediaTransport::kTurnTcp, 3478),
                        Endpoint(MediaTransport::kTurnTls, 5349)};
  const auto started = std::chrono::steady_clock::now();
  report = FromClient(settings);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(16));
  ASSERT_EQ(report.attempts.size(), 4u);
  for (const MediaAttempt& attempt : report.attempts) {
    EXPECT_EQ(attempt.outcome, MediaOutcome::kNoAnswer) << MediaTransportName(attempt.transport);
  }
  // The credential never leaves for a record.
  for (const MediaAttempt& attempt : report.attempts) {
    EXPECT_EQ(attempt.detail.find(kPassword), std::string::npos);
    EXPECT_EQ(attempt.server.find(kPassword), std::string::npos);
  }
}

TEST(MediaRunIpv6Test, UdpOverIpv6IsAnswered) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  if (!CommandExists("turnserver")) GTEST_SKIP() << "needs turnserver";
  InNamespace("", [] {
    ASSERT_EQ(std::system("ip link set lo up"), 0);
    const pid_t server = fork();
    if (server == 0) {
      execlp("turnserver", "turnserver", "-n", "--listening-ip=::1", "--listening-port=3478",
             "--no-cli", "--no-dtls", "--no-tls", "--log-file=stdout", "--simple-log",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    MediaProbeSettings settings;
    settings.endpoints = {{MediaTransport::kUdp, "::1", 3478, "", ""}};
    settings.duration = 1;
    ASSERT_TRUE(Listening("ss -lntu", {"udp 3478"}));
    const MediaProbeRecord report = RunProbe(settings, std::chrono::seconds(20));
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_EQ(report.transport, MediaTransport::kUdp);
    EXPECT_EQ(report.mapped_address, "::1");
    EXPECT_EQ(report.attempts.at(0).server, "[::1]:3478");
    EXPECT_GT(report.stats.received, 0u);
  });
}

}  // namespace
}  // namespace host::linux_host::netdiag

// Name lookups against real name servers in a network namespace of their own: dnsmasq answering,
// dnsmasq saying the name does not exist, dnsmasq refusing, a server that reads nothing and an
// address where no server listens. Each server's outcome is its own, and a silent server costs
// its 3 s and no more. Needs root, iproute2 and dnsmasq; skips with the reason otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "netdiag/net_diagnostic_library.h"
#include "netns_helpers.h"

namespace host::linux_host::netdiag {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kName[] = "meet.example.test";
constexpr char kAnswering[] = "198.18.0.53";
constexpr char kNxDomain[] = "198.18.0.54";
constexpr char kSilent[] = "198.18.0.55";
constexpr char kRefusing[] = "198.18.0.56";
constexpr char kNobody[] = "198.18.0.57";
constexpr milliseconds kPatience{10000};

// A UDP socket on `address`:53 that takes every query and answers none.
int BindSilentServer(const char* address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(53);
  inet_pton(AF_INET, address, &local.sin_addr);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The record of one lookup, whichever thread it comes on.
struct RecordWaiter {
  NameLookupCallback callback() {
    return [this](const NameLookupRecord& record) {
      at = Clock::now();
      promise.set_value(record);
    };
  }
  std::promise<NameLookupRecord> promise;
  std::future<NameLookupRecord> future = promise.get_future();
  Clock::time_point at;
};

class NameLookupNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
    if (!CommandExists("ip") || !CommandExists("dnsmasq")) GTEST_SKIP() << "needs ip, dnsmasq";
    std::string setup = "ip netns add " + ns_ + " && ip -n " + ns_ + " link set lo up";
    for (const char* address : {kAnswering, kNxDomain, kSilent, kRefusing, kNobody}) {
      setup += std::string(" && ip -n ") + ns_ + " addr add " + address + "/32 dev lo";
    }
    ASSERT_EQ(std::system(setup.c_str()), 0);
    created_ = true;
    ASSERT_TRUE(StartDnsmasq(kAnswering, std::string("--address=/") + kName + "/198.18.3.2"));
    ASSERT_TRUE(StartDnsmasq(kNxDomain, "--local=/example.test/"));
    ASSERT_TRUE(StartDnsmasq(kRefusing, ""));  // no upstream: it refuses what it does not know
    ASSERT_EQ(InNamespace(ns_, [this] { silent_fd_ = BindSilentServer(kSilent); }), "");
    ASSERT_GE(silent_fd_, 0);
  }

  void TearDown() override {
    for (const std::string& pid_file : pid_files_) {
      std::system(("kill $(cat " + pid_file + ") 2>/dev/null; rm -f " + pid_file).c_str());
    }
    if (silent_fd_ >= 0) close(silent_fd_);
    if (created_) std::system(("ip netns del " + ns_).c_str());
    for (const std::string& path : files_) std::remove(path.c_str());
  }

  bool StartDnsmasq(const char* address, const std::string& extra) {
    const std::string pid_file = "/tmp/" + ns_ + "-" + address + ".pid";
    pid_files_.push_back(pid_file);
    return std::system(("ip netns exec " + ns_ +
                        " dnsmasq --conf-file=/dev/null --no-resolv --no-hosts --bind-interfaces"
                        " --port=53 --listen-address=" +
                        address + " --pid-file=" + pid_file + " " + extra)
                           .c_str()) == 0;
  }

  std::string ResolvConf(const std::vector<const char*>& servers) {
    const std::string path = "/tmp/" + ns_ + "-resolv" + std::to_string(files_.size()) + ".conf";
    std::ofstream file(path);
    file << "options timeout:1 attempts:1\n";
    for (const char* server : servers) file << "nameserver " << server << "\n";
    files_.push_back(path);
    return path;
  }

  // Starts `lookup` on `host` from inside the namespace, whose thread the lookup's inherits.
  void StartIn(INameLookup* lookup, const std::string& host, NameLookupCallback callback) {
    bool started = false;
    EXPECT_EQ(InNamespace(ns_, [&] { started = lookup->Start(host, std::move(callback)); }), "");
    EXPECT_TRUE(started);
  }

  INameLookup* StartIn(NetDiagnosticLibrary& library, const std::string& host,
                       NameLookupCallback callback) {
    INameLookup* lookup = nullptr;
    EXPECT_EQ(library.GetNameLookup(&lookup), kNetDiagOk);
    StartIn(lookup, host, std::move(callback));
    return lookup;
  }

  const std::string ns_ = "korvo-names-" + std::to_string(getpid());
  bool created_ = false;
  int silent_fd_ = -1;
  std::vector<std::string> pid_files_;
  std::vector<std::string> files_;
};

TEST_F(NameLookupNetnsTest, EachServerSaysWhatItDidAndASilentOneCostsItsThreeSeconds) {
  NetDiagnosticLibrary library([] { return true; },
                               ResolvConf({kAnswering, kNxDomain, kSilent, kRefusing, kNobody}));
  RecordWaiter waiter;
  const Clock::time_point start = Clock::now();
  INameLookup* lookup = StartIn(library, kName, waiter.callback());
  ASSERT_EQ(waiter.future.wait_for(kPatience), std::future_status::ready);
  const NameLookupRecord record = waiter.future.get();
  const double elapsed_ms = std::chrono::duration<double, std::milli>(waiter.at - start).count();
  lookup->Release();

  EXPECT_EQ(record.host, kName);
  EXPECT_FALSE(record.literal);
  ASSERT_EQ(record.servers.size(), 5u);
  struct Expected {
    const char* server;
    NameServerOutcome outcome;
    const char* answer;
    std::vector<std::string> addresses;
  };
  const Expected expected[] = {
      {kAnswering, NameServerOutcome::kAnswered, "NOERROR", {"198.18.3.2"}},
      {kNxDomain, NameServerOutcome::kNotFound, "NXDOMAIN", {}},
      {kSilent, NameServerOutcome::kNoAnswer, "", {}},
      {kRefusing, NameServerOutcome::kRefused, "REFUSED", {}},
      {kNobody, NameServerOutcome::kNoAnswer, "", {}},
  };
  for (size_t i = 0; i < record.servers.size(); ++i) {
    const NameServerAnswer& server = record.servers[i];
    SCOPED_TRACE(server.server);
    EXPECT_EQ(server.server, expected[i].server);
    EXPECT_EQ(server.outcome, expected[i].outcome);
    EXPECT_EQ(server.answer, expected[i].answer);
    EXPECT_EQ(server.addresses, expected[i].addresses);
    EXPECT_GT(server.ms, 0);
  }
  // Asked at the same time: the answering servers did not wait behind the silent one, and the
  // silent one (not resolv.conf's "timeout:1") set the end.
  for (const size_t quick : {0, 1, 3, 4}) EXPECT_LT(record.servers[quick].ms, 1000) << quick;
  EXPECT_GE(record.servers[2].ms, 2900);
  EXPECT_LE(record.servers[2].ms, 3400);
  EXPECT_GE(elapsed_ms, 2900);
  EXPECT_LE(elapsed_ms, 3500);
}

TEST_F(NameLookupNetnsTest, LiteralsAskNobodyAndNoRecordFollowsRelease) {
  NetDiagnosticLibrary library([] { return true; }, ResolvConf({kAnswering}));
  RecordWaiter literal;
  INameLookup* literal_lookup = StartIn(library, "198.18.3.2", literal.callback());
  ASSERT_EQ(literal.future.wait_for(kPatience), std::future_status::ready);
  const NameLookupRecord record = literal.future.get();
  literal_lookup->Release();
  EXPECT_TRUE(record.literal);
  EXPECT_TRUE(record.servers.empty());

  // A resolv.conf naming no server: a record saying so, at once.
  NetDiagnosticLibrary serverless([] { return true; }, ResolvConf({}));
  RecordWaiter none;
  INameLookup* none_lookup = StartIn(serverless, kName, none.callback());
  ASSERT_EQ(none.future.wait_for(kPatience), std::future_status::ready);
  const NameLookupRecord unasked = none.future.get();
  none_lookup->Release();
  EXPECT_FALSE(unasked.literal);
  EXPECT_TRUE(unasked.servers.empty());

  // Released while a silent server keeps it waiting: at once, and no record follows; released
  // from inside its own callback: the record was whole.
  NetDiagnosticLibrary silent_library([] { return true; }, ResolvConf({kSilent}));
  std::atomic<int> late{0};
  INameLookup* released =
      StartIn(silent_library, kName, [&late](const NameLookupRecord&) { ++late; });
  const Clock::time_point release_start = Clock::now();
  released->Release();
  EXPECT_LT(Clock::now() - release_start, milliseconds(1000));  // not the silent server's 3 s
  RecordWaiter self;
  INameLookup* self_released = nullptr;
  ASSERT_EQ(library.GetNameLookup(&self_released), kNetDiagOk);
  StartIn(self_released, kName, [&](const NameLookupRecord& r) {
    self_released->Release();
    self.callback()(r);
  });
  // A literal answers at once, likely before Start has returned.
  RecordWaiter literal_self;
  INameLookup* literal_released = nullptr;
  ASSERT_EQ(library.GetNameLookup(&literal_released), kNetDiagOk);
  StartIn(literal_released, "198.18.3.2", [&](const NameLookupRecord& r) {
    literal_released->Release();
    literal_self.callback()(r);
  });
  ASSERT_EQ(literal_self.future.wait_for(kPatience), std::future_status::ready);
  ASSERT_EQ(self.future.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(self.future.get().servers.at(0).outcome, NameServerOutcome::kAnswered);
  EXPECT_EQ(late, 0);

  INameLookup* twice = StartIn(library, kName, [](const NameLookupRecord&) {});
  EXPECT_FALSE(twice->Start(kName, [](const NameLookupRecord&) {}));
  twice->Stop();
  twice->Release();
  INameLookup* refusing = nullptr;
  ASSERT_EQ(library.GetNameLookup(&refusing), kNetDiagOk);
  EXPECT_FALSE(refusing->Start("", [](const NameLookupRecord&) {}));
  EXPECT_FALSE(refusing->Start(kName, nullptr));
  refusing->Release();
  EXPECT_EQ(library.GetNameLookup(nullptr), kNetDiagUnavailable);
}

}  // namespace
}  // namespace host::linux_host::netdiag

// The promises of the network-diagnostic contract, run against the scriptable library of the
// unit tests and the Linux library alike, so that provider tests meet the library's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "netdiag/net_diagnostic_library.h"
#include "netdiag/net_sniffer.h"
#include "scriptable_net_diagnostic.h"

namespace host::linux_host::netdiag {
namespace {

// Each side hands the typed tests one INetDiagnosticLibrary through library(). The fixture holds a
// side per test, so every test starts from a fresh library.
struct LinuxLibrarySide {
  INetDiagnosticLibrary& library() { return linux_library; }
  // Whether the process may open ICMP sockets is beside the point of these promises.
  NetDiagnosticLibrary linux_library{[] { return true; }};
};

// The machine's loopback has an IPv4 address and usually an IPv6 one; so has the script.
struct ScriptableLibrarySide {
  // One scripted adapter, "lo", with an address of each family, so the adapter test finds IPv4 and
  // can see the ::1 dropped when only IPv4 is asked for.
  ScriptableLibrarySide() {
    NetworkInfoResult info;
    info.adapters.push_back({true, "lo", "00:00:00:00:00:00", {"127.0.0.1"}, {"::1"}});
    scriptable.set_network_info(info);
  }
  INetDiagnosticLibrary& library() { return scriptable; }
  host::testing::ScriptableNetDiagnostic scriptable;
};

// Lets unique_ptr return a sniffer through Release instead of delete, so every sniffer a test
// takes is released when its handle leaves scope, also when an ASSERT returns early.
struct Releaser {
  void operator()(INetSniffer* sniffer) const { sniffer->Release(); }
};
using SnifferHandle = std::unique_ptr<INetSniffer, Releaser>;

template <typename Side>
class NetDiagnosticContractTest : public ::testing::Test {
 protected:
  // Uses EXPECT because gtest's fatal assertions only work in functions returning void. A failed
  // GetSniffer gives a null handle, which callers check with ASSERT_NE before use.
  SnifferHandle NewSniffer(uint32_t mode = kSnifferModePing) {
    INetSniffer* sniffer = nullptr;
    EXPECT_EQ(side_.library().GetSniffer(mode, &sniffer), kNetDiagOk);
    return SnifferHandle(sniffer);
  }

  Side side_;
};

using LibrarySides = ::testing::Types<LinuxLibrarySide, ScriptableLibrarySide>;
// Every TYPED_TEST below runs once per side: the Linux library and the scriptable one.
TYPED_TEST_SUITE(NetDiagnosticContractTest, LibrarySides);

TYPED_TEST(NetDiagnosticContractTest, GetSnifferRefusesUnknownModesAndANullOut) {
  INetDiagnosticLibrary& library = this->side_.library();
  // 0, 4 and the largest value lie outside the three known modes; the refusal must leave the out
  // pointer null. A null out pointer gives kNetDiagUnavailable rather than kNetDiagInvalidMode.
  for (const uint32_t mode : {0u, 4u, 0xffffffffu}) {
    INetSniffer* sniffer = nullptr;
    EXPECT_EQ(library.GetSniffer(mode, &sniffer), kNetDiagInvalidMode) << mode;
    EXPECT_EQ(sniffer, nullptr);
  }
  EXPECT_EQ(library.GetSniffer(kSnifferModePing, nullptr), kNetDiagUnavailable);
  for (const uint32_t mode : {kSnifferModeMtr, kSnifferModeTraceroute, kSnifferModePing}) {
    SnifferHandle sniffer = this->NewSniffer(mode);
    ASSERT_NE(sniffer, nullptr);
    EXPECT_EQ(sniffer->GetWorkingMode(), mode);
  }
}

TYPED_TEST(NetDiagnosticContractTest, AdaptersCarryIpv6AddressesUnlessOnlyIpv4IsAsked) {
  INetDiagnosticLibrary& library = this->side_.library();
  // A null result is refused. Asked for everything, some adapter has IPv4; asked for IPv4 only,
  // some adapter still has it and no adapter may keep any IPv6 address.
  EXPECT_FALSE(library.GetNetworkInfo(false, nullptr));
  NetworkInfoResult all;
  ASSERT_TRUE(library.GetNetworkInfo(false, &all));
  const auto has_v4 = [](const AdapterRecord& a) { return !a.ipv4.empty(); };
  EXPECT_TRUE(std::any_of(all.adapters.begin(), all.adapters.end(), has_v4));

  NetworkInfoResult v4;
  ASSERT_TRUE(library.GetNetworkInfo(true, &v4));
  EXPECT_TRUE(std::any_of(v4.adapters.begin(), v4.adapters.end(), has_v4));
  for (const AdapterRecord& adapter : v4.adapters) {
    EXPECT_TRUE(adapter.ipv6.empty()) << adapter.name;
  }
}

TYPED_TEST(NetDiagnosticContractTest, SettersRefuseValuesOutOfRangeAsInvalid) {
  using Setter = std::function<bool(INetSniffer&)>;
  struct Case {
    const char* name;
    Setter set;
    bool accepted;
  };
  // Shared by reference with the "a callback" case, so SetCallback gets a callable that does
  // nothing.
  const SnifferCallback ignore = [](const PacketSniffResult*) {};
  // Each range is checked on both sides of its bounds: IP type 0, 4 or 6; duration 1 to 86400 s;
  // interval 10 to 60000 ms; count 1 to 100000; hops 1 to 255. The flag setters are accepted, and
  // a null callback is refused.
  const Case cases[] = {
      {"ip type 0", [](INetSniffer& s) { return s.SetIpType(0); }, true},
      {"ip type 4", [](INetSniffer& s) { return s.SetIpType(4); }, true},
      {"ip type 6", [](INetSniffer& s) { return s.SetIpType(6); }, true},
      {"ip type 5", [](INetSniffer& s) { return s.SetIpType(5); }, false},
      {"ip type -1", [](INetSniffer& s) { return s.SetIpType(-1); }, false},
      {"ip type 46", [](INetSniffer& s) { return s.SetIpType(46); }, false},
      {"duration 1 s", [](INetSniffer& s) { return s.SetConsistTime(1); }, true},
      {"duration a day", [](INetSniffer& s) { return s.SetConsistTime(86400); }, true},
      {"duration 0", [](INetSniffer& s) { return s.SetConsistTime(0); }, false},
      {"duration -3", [](INetSniffer& s) { return s.SetConsistTime(-3); }, false},
      {"duration past a day", [](INetSniffer& s) { return s.SetConsistTime(86401); }, false},
      {"interval 10 ms", [](INetSniffer& s) { return s.SetProbeIntervalMs(10); }, true},
      {"interval a minute", [](INetSniffer& s) { return s.SetProbeIntervalMs(60000); }, true},
      {"interval 9 ms", [](INetSniffer& s) { return s.SetProbeIntervalMs(9); }, false},
      {"interval past a minute", [](INetSniffer& s) { return s.SetProbeIntervalMs(60001); }, false},
      {"count 1", [](INetSniffer& s) { return s.SetPingTimes(1); }, true},
      {"count 100000", [](INetSniffer& s) { return s.SetPingTimes(100000); }, true},
      {"count 0", [](INetSniffer& s) { return s.SetPingTimes(0); }, false},
      {"count 100001", [](INetSniffer& s) { return s.SetPingTimes(100001); }, false},
      {"hops 1", [](INetSniffer& s) { return s.SetMaxHops(1); }, true},
      {"hops 255", [](INetSniffer& s) { return s.SetMaxHops(255); }, true},
      {"hops 0", [](INetSniffer& s) { return s.SetMaxHops(0); }, false},
      {"hops 256", [](INetSniffer& s) { return s.SetMaxHops(256); }, false},
      {"c-ares", [](INetSniffer& s) { return s.SetUseCares(true); }, true},
      {"statistics only", [](INetSniffer& s) { return s.SetOnlyStatics(true); }, true},
      {"a callback", [&](INetSniffer& s) { return s.SetCallback(ignore); }, true},
      {"no callback", [](INetSniffer& s) { return s.SetCallback(nullptr); }, false},
  };
  // A fresh sniffer per case keeps one case's error code or setting from reaching the next. Only
  // refusals have an error code checked, which must be kSnifferErrorInvalidValue.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnifferHandle sniffer = this->NewSniffer();
    ASSERT_NE(sniffer, nullptr);
    EXPECT_EQ(c.set(*sniffer), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(sniffer->GetErrorCode(), kSnifferErrorInvalidValue);
    }
  }
}

// Accepted targets include bare hosts with underscores or dashes, IPv4 with a port and path, bare
// and bracketed IPv6 and a full URL. 253 characters is the longest name accepted, 254 is refused.
// Also refused: no host at all, malformed IPv6, control characters, spaces, "!" and unbalanced or
// empty brackets.
TYPED_TEST(NetDiagnosticContractTest, TargetsMustNameAHost) {
  struct Case {
    std::string url;
    bool accepted;
  };
  const Case cases[] = {
      {"example.test", true},
      {"under_score-and.dash", true},
      {"127.0.0.1", true},
      {"127.0.0.1:8080/x", true},
      {"::1", true},
      {"fe80::1", true},
      {"[::1]:80", true},
      {"[::1]/path", true},
      {"https://example.test/path?q", true},
      {std::string(253, 'a'), true},
      {"", false},
      {"https://", false},
      {":80", false},
      {std::string(254, 'a'), false},
      {"::::", false},
      {"1:2:3:zz", false},
      {"bad\x01name", false},
      {"two words", false},
      {"bang!.test", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[]", false},
  };
  for (const Case& c : cases) {
    // Cut to 40 characters so the 253- and 254-character names do not flood the trace.
    SCOPED_TRACE(c.url.substr(0, 40));
    SnifferHandle sniffer = this->NewSniffer();
    ASSERT_NE(sniffer, nullptr);
    EXPECT_EQ(sniffer->SetTargetURL(c.url), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(sniffer->GetErrorCode(), kSnifferErrorInvalidValue);
    }
  }
}

// Scheduling needs both a target and a callback. Missing either one, ScheduleCheck returns false
// with kSnifferErrorNotReady, and the sniffer can still be completed and scheduled afterwards.
TYPED_TEST(NetDiagnosticContractTest, ScheduleCheckNeedsATargetAndACallback) {
  const SnifferCallback ignore = [](const PacketSniffResult*) {};
  SnifferHandle no_target = this->NewSniffer();
  ASSERT_TRUE(no_target->SetCallback(ignore));
  EXPECT_FALSE(no_target->ScheduleCheck());
  EXPECT_EQ(no_target->GetErrorCode(), kSnifferErrorNotReady);

  SnifferHandle no_callback = this->NewSniffer();
  ASSERT_TRUE(no_callback->SetTargetURL("127.0.0.1"));
  EXPECT_FALSE(no_callback->SetTargetURL(""));  // a refused target leaves the last one
  EXPECT_FALSE(no_callback->ScheduleCheck());
  EXPECT_EQ(no_callback->GetErrorCode(), kSnifferErrorNotReady);
  ASSERT_TRUE(no_callback->SetCallback(ignore));
  // Stopped before a probe could matter; a run of the Linux library may already report.
  EXPECT_TRUE(no_callback->ScheduleCheck());
  // Ends the scheduled run before the handle releases the sniffer.
  no_callback->Stop();
}

// The settings given before scheduling are all in range, so the refusals below come from the
// schedule alone. SetIpType(4), for instance, is accepted on a sniffer that is not yet scheduled.
TYPED_TEST(NetDiagnosticContractTest, SettingsAreFixedOnceTheRunIsScheduled) {
  SnifferHandle sniffer = this->NewSniffer();
  ASSERT_TRUE(sniffer->SetTargetURL("127.0.0.1"));
  ASSERT_TRUE(sniffer->SetConsistTime(1));
  ASSERT_TRUE(sniffer->SetCallback([](const PacketSniffResult*) {}));
  ASSERT_TRUE(sniffer->ScheduleCheck());

  const std::function<bool(INetSniffer&)> calls[] = {
      [](INetSniffer& s) { return s.ScheduleCheck(); },
      [](INetSniffer& s) { return s.SetTargetURL("example.test"); },
      [](INetSniffer& s) { return s.SetCallback([](const PacketSniffResult*) {}); },
      [](INetSniffer& s) { return s.SetIpType(4); },
      [](INetSniffer& s) { return s.SetConsistTime(2); },
      [](INetSniffer& s) { return s.SetProbeIntervalMs(100); },
      [](INetSniffer& s) { return s.SetUseCares(true); },
      [](INetSniffer& s) { return s.SetPingTimes(2); },
      [](INetSniffer& s) { return s.SetOnlyStatics(true); },
      [](INetSniffer& s) { return s.SetMaxHops(3); },
  };
  // Every call goes to the same scheduled sniffer, so each one must be refused on its own, with
  // kSnifferErrorAlreadyScheduled checked again after each call.
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(calls[i](*sniffer));
    EXPECT_EQ(sniffer->GetErrorCode(), kSnifferErrorAlreadyScheduled);
  }
  // The refused calls leave the run going, so it still needs stopping.
  sniffer->Stop();
  sniffer->Stop();  // a second Stop is harmless
}

}  // namespace
}  // namespace host::linux_host::netdiag

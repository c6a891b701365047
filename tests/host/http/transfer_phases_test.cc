#include "http/transfer_phases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace host::linux_host {
namespace {

// What libcurl reports for each way a transfer ends: its code and the stamps it reached
// (microseconds; 0 for a stamp never reached).
CurlStamps Us(int64_t name_lookup, int64_t connect, int64_t app_connect, int64_t pre_transfer,
              int64_t start_transfer, int64_t total) {
  using std::chrono::microseconds;
  return {microseconds(name_lookup),  microseconds(connect),        microseconds(app_connect),
          microseconds(pre_transfer), microseconds(start_transfer), microseconds(total)};
}

struct Row {
  const char* name;
  TransferFacts facts;
  const char* phase;
  PhaseTimings want;
};

TEST(TransferPhasesTest, EachEndingBlamesItsPhaseAndKeepsTheTotal) {
  const Row rows[] = {
      {"refused",
       {CURLE_COULDNT_CONNECT, Us(40, 0, 0, 0, 0, 240), false, false},
       "connect",
       {0.04, 0.2, 0, 0, 0, 0, 0.24}},
      {"refused before the lookup stamp moved",
       {CURLE_COULDNT_CONNECT, Us(0, 0, 0, 0, 0, 90), false, false},
       "connect",
       {0, 0.09, 0, 0, 0, 0, 0.09}},
      {"connect time-out",
       {CURLE_OPERATION_TIMEDOUT, Us(30, 0, 0, 0, 0, 1000030), false, false},
       "connect",
       {0.03, 1000, 0, 0, 0, 0, 1000.03}},
      {"dns failure",
       {CURLE_COULDNT_RESOLVE_HOST, Us(0, 0, 0, 0, 0, 5000), false, false},
       "dns",
       {5, 0, 0, 0, 0, 0, 5}},
      {"dns time-out",
       {CURLE_OPERATION_TIMEDOUT, Us(0, 0, 0, 0, 0, 1000000), false, true},
       "dns",
       {1000, 0, 0, 0, 0, 0, 1000}},
      {"proxy refused",
       {CURLE_COULDNT_CONNECT, Us(20, 0, 0, 0, 0, 300), true, false},
       "proxy",
       {0, 0, 0.3, 0, 0, 0, 0.3}},
      {"proxy name unknown",
       {CURLE_COULDNT_RESOLVE_PROXY, Us(0, 0, 0, 0, 0, 700), true, true},
       "proxy",
       {0, 0, 0.7, 0, 0, 0, 0.7}},
      {"tunnel refused",
       {CURLE_COULDNT_CONNECT, Us(20, 100, 0, 0, 0, 900), true, true},
       "proxy",
       {0, 0, 0.9, 0, 0, 0, 0.9}},
      {"handshake hang-up",
       {CURLE_SSL_CONNECT_ERROR, Us(20, 100, 0, 0, 0, 600), false, true},
       "tls",
       {0.02, 0.08, 0, 0.5, 0, 0, 0.6}},
      {"handshake time-out",
       {CURLE_OPERATION_TIMEDOUT, Us(20, 100, 0, 0, 0, 1000100), false, true},
       "tls",
       {0.02, 0.08, 0, 1000, 0, 0, 1000.1}},
      {"certificate rejected",
       {CURLE_PEER_FAILED_VERIFICATION, Us(20, 100, 0, 0, 0, 2100), false, true},
       "tls",
       {0.02, 0.08, 0, 2, 0, 0, 2.1}},
      {"silent after the request",
       {CURLE_OPERATION_TIMEDOUT, Us(20, 100, 0, 150, 0, 1000150), false, false},
       "response",
       {0.02, 0.08, 0, 0, 1000.05, 0, 1000.15}},
      {"closing mid-body",
       {CURLE_PARTIAL_FILE, Us(20, 100, 0, 150, 400, 900), false, false},
       "response",
       {0.02, 0.08, 0, 0, 0.3, 0.5, 0.9}},
      {"request not sent",
       {CURLE_SEND_ERROR, Us(20, 100, 0, 150, 0, 300), false, false},
       "request",
       {0.02, 0.08, 0, 0, 0.2, 0, 0.3}},
      {"not http",
       {CURLE_UNSUPPORTED_PROTOCOL, Us(0, 0, 0, 0, 0, 10), false, false},
       "request",
       {0, 0, 0, 0, 0.01, 0, 0.01}},
      {"404 is an answer",
       {CURLE_OK, Us(20, 100, 0, 150, 400, 900), false, false},
       "",
       {0.02, 0.08, 0, 0, 0.3, 0.5, 0.9}},
      {"https through a proxy",
       {CURLE_OK, Us(20, 100, 700, 720, 900, 1000), true, true},
       "",
       {0, 0, 0.1, 0.6, 0.2, 0.1, 1}},
      {"reused connection, stamps out of order",
       {CURLE_OK, Us(0, 0, 0, 50, 30, 200), false, false},
       "",
       {0, 0, 0, 0, 0.03, 0.17, 0.2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TransferPhases got = ReadPhases(row.facts);
    EXPECT_EQ(got.failed_phase, row.phase);
    const PhaseTimings& t = got.timings;
    EXPECT_NEAR(t.dns_ms, row.want.dns_ms, 1e-9);
    EXPECT_NEAR(t.connect_ms, row.want.connect_ms, 1e-9);
    EXPECT_NEAR(t.proxy_ms, row.want.proxy_ms, 1e-9);
    EXPECT_NEAR(t.tls_ms, row.want.tls_ms, 1e-9);
    EXPECT_NEAR(t.ttfb_ms, row.want.ttfb_ms, 1e-9);
    EXPECT_NEAR(t.transfer_ms, row.want.transfer_ms, 1e-9);
    EXPECT_NEAR(t.total_ms, row.want.total_ms, 1e-9);
    EXPECT_NEAR(t.dns_ms + t.connect_ms + t.proxy_ms + t.tls_ms + t.ttfb_ms + t.transfer_ms,
                t.total_ms, 1e-9);
  }
}

}  // namespace
}  // namespace host::linux_host

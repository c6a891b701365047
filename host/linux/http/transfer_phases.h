// TransferPhases: where a transfer spent its time and, when it failed, the first phase that did
// not complete. libcurl leaves the time stamps of the phases a failed transfer never finished
// at 0; this is the one place that turns its code and stamps into phases.
//
// Phases in order: "dns", "connect" (to the server, or "proxy": the name, connection and tunnel
// of a proxy), "tls" (https only), "request" (until the request is out), "response". Times:
//   dns_ms, connect_ms  lookup of and connection to the server (0 through a proxy, which does
//                       both itself)
//   proxy_ms            through a proxy: reaching it (the tunnel of https is in tls_ms)
//   tls_ms              the handshake with the server
//   ttfb_ms             the request out and the wait for the answer's first byte
//   transfer_ms         the first byte to the end
// A failed transfer's failing phase gets the time up to the failure, later phases 0; the phases
// always add up to total_ms. A "response" that never began keeps its wait in ttfb_ms.
//
// Thread-safety: pure functions.
#ifndef HOST_LINUX_HTTP_TRANSFER_PHASES_H_
#define HOST_LINUX_HTTP_TRANSFER_PHASES_H_

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace host::linux_host {

// libcurl's time stamps from the start; zero for one never reached.
struct CurlStamps {
  std::chrono::microseconds name_lookup{0};
  std::chrono::microseconds connect{0};
  std::chrono::microseconds app_connect{0};
  std::chrono::microseconds pre_transfer{0};
  std::chrono::microseconds start_transfer{0};
  std::chrono::microseconds total{0};
};

struct PhaseTimings {
  double dns_ms = 0;
  double connect_ms = 0;
  double proxy_ms = 0;
  double tls_ms = 0;
  double ttfb_ms = 0;
  double transfer_ms = 0;
  double total_ms = 0;
};

struct TransferPhases {
  std::string failed_phase;  // "" when the transfer succeeded
  PhaseTimings timings;
};

struct TransferFacts {
  CURLcode code = CURLE_OK;
  CurlStamps stamps;
  bool via_proxy = false;  // libcurl went through a proxy
  bool tls = false;        // https, or a handshake only
};

// The first phase that did not complete; "" for CURLE_OK (any HTTP status).
std::string FailedPhase(const TransferFacts& facts);
TransferPhases ReadPhases(const TransferFacts& facts);

}  // namespace host::linux_host

#endif  // HOST_LINUX_HTTP_TRANSFER_PHASES_H_

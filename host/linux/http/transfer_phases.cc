#include "http/transfer_phases.h"

#include <algorithm>

namespace host::linux_host {
namespace {

constexpr char kDns[] = "dns";
constexpr char kConnect[] = "connect";
constexpr char kProxy[] = "proxy";
constexpr char kTls[] = "tls";
constexpr char kRequest[] = "request";
constexpr char kResponse[] = "response";

// Codes that name their phase whatever the stamps say.
const char* PhaseOfCode(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return kDns;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return kProxy;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
      return kTls;
    // Nothing could be sent: the url or the set-up was refused before any lookup.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
      return kRequest;
    case CURLE_SEND_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_READ_ERROR:
      return kRequest;
    default:
      return nullptr;
  }
}

bool Reached(std::chrono::microseconds stamp) { return stamp.count() != 0; }

// For the other codes (time-outs, refusals, resets) the first stamp not reached decides.
const char* PhaseOfStamps(const TransferFacts& facts) {
  const CurlStamps& s = facts.stamps;
  if (facts.via_proxy) {
    if (!Reached(s.connect)) return kProxy;
    // A tunnel the proxy refused ends as a failed connection after the proxy was reached.
    if (facts.tls && !Reached(s.app_connect) && facts.code == CURLE_COULDNT_CONNECT) return kProxy;
  } else {
    // A refusal comes after the lookup, even one too quick for libcurl's microsecond stamp.
    if (facts.code == CURLE_COULDNT_CONNECT) return kConnect;
    if (!Reached(s.name_lookup)) return kDns;
    if (!Reached(s.connect)) return kConnect;
  }
  if (facts.tls && !Reached(s.app_connect)) return kTls;
  if (!Reached(s.pre_transfer)) return kRequest;
  return kResponse;
}

double Ms(std::chrono::microseconds span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

}  // namespace

std::string FailedPhase(const TransferFacts& facts) {
  if (facts.code == CURLE_OK) return {};
  const char* phase = PhaseOfCode(facts.code);
  return phase != nullptr ? phase : PhaseOfStamps(facts);
}

TransferPhases ReadPhases(const TransferFacts& facts) {
  TransferPhases out;
  out.failed_phase = FailedPhase(facts);
  const CurlStamps& s = facts.stamps;
  const std::chrono::microseconds total = std::max(s.total, std::chrono::microseconds(0));
  // The end of each timed span; a span the failure cut short ends at the failure.
  std::chrono::microseconds ends[] = {s.name_lookup, s.connect, s.app_connect, s.start_transfer,
                                      total};
  size_t cut = 5;
  const std::string& phase = out.failed_phase;
  if (phase == kDns) cut = 0;
  if (phase == kConnect || phase == kProxy) cut = 1;
  if (phase == kTls) cut = 2;
  if (phase == kRequest || (phase == kResponse && !Reached(s.start_transfer))) cut = 3;
  std::chrono::microseconds floor(0);
  for (size_t i = 0; i < 5; ++i) {
    floor = i >= cut ? total : std::clamp(ends[i], floor, total);
    ends[i] = floor;
  }
  PhaseTimings& t = out.timings;
  t.total_ms = Ms(total);
  if (phase == kProxy) {
    t.proxy_ms = t.total_ms;
    return out;
  }
  const double reach = Ms(ends[1]);
  if (facts.via_proxy) {
    t.proxy_ms = reach;
  } else {
    t.dns_ms = Ms(ends[0]);
    t.connect_ms = Ms(ends[1] - ends[0]);
  }
  t.tls_ms = Ms(ends[2] - ends[1]);
  t.ttfb_ms = Ms(ends[3] - ends[2]);
  t.transfer_ms = Ms(ends[4] - ends[3]);
  return out;
}

}  // namespace host::linux_host

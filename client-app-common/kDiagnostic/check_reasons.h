// The connection check's reasons: every finding a step of the check can report, with the
// verdict it carries, written once. The module sends the code and its figures, never words; the
// terminal's texts and the page's two catalogues word each code ("verdict.<code>", and
// "verdict.<code>.do" for what to do about one that is not fine), and a test holds them to this
// list. Figures are named in snake case; those ending in "_ms" are milliseconds.
//
// Thread-safety: any thread (constant data).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_CHECK_REASONS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_CHECK_REASONS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace diagnostic {

enum class CheckVerdict : uint8_t { kFine, kLook, kBroken, kSkipped };

// X(enumerator, code on the wire, CheckVerdict); the figures each code carries follow it.
#define CHECK_REASON_LIST(X)                                                                \
  /* adapters: adapters (count), names, proxy */                                            \
  X(kAdaptersDirect, "adapters.direct", kFine)                                              \
  X(kAdaptersProxy, "adapters.proxy", kFine)                                                \
  X(kAdaptersLoopbackOnly, "adapters.loopback_only", kLook)                                 \
  X(kAdaptersNone, "adapters.none", kBroken)                                                \
  /* names: host, addresses, server, servers (comma-separated), answer, ms */               \
  X(kNamesOk, "names.ok", kFine)                                                            \
  X(kNamesHostsFile, "names.hosts_file", kFine)                                             \
  X(kNamesAddress, "names.address", kSkipped)                                               \
  X(kNamesSlow, "names.slow", kLook)                                                        \
  X(kNamesProxyResolves, "names.proxy_resolves", kLook)                                     \
  X(kNamesNoAnswer, "names.no_answer", kBroken)                                             \
  X(kNamesNotFound, "names.not_found", kBroken)                                             \
  X(kNamesRefused, "names.refused", kBroken)                                                \
  X(kNamesNoServers, "names.no_servers", kBroken)                                           \
  /* http: status, host, port, proxy, proxy_status, phase, curl_code, took_ms, total_ms, */ \
  /* dns_ms, connect_ms, tls_ms, first_byte_ms, proxy_ms */                                 \
  X(kHttpOk, "http.ok", kFine)                                                              \
  X(kHttpOkProxy, "http.ok_proxy", kFine)                                                   \
  X(kHttpSlowDns, "http.slow_dns", kLook)                                                   \
  X(kHttpSlowConnect, "http.slow_connect", kLook)                                           \
  X(kHttpSlowTls, "http.slow_tls", kLook)                                                   \
  X(kHttpSlowFirstByte, "http.slow_first_byte", kLook)                                      \
  X(kHttpStatus, "http.status", kLook)                                                      \
  X(kHttpRefused, "http.refused", kBroken)                                                  \
  X(kHttpUnreachable, "http.unreachable", kBroken)                                          \
  X(kHttpTimeout, "http.timeout", kBroken)                                                  \
  X(kHttpFailed, "http.failed", kBroken)                                                    \
  X(kHttpProxyRefused, "http.proxy_refused", kBroken)                                       \
  X(kHttpProxyUnreachable, "http.proxy_unreachable", kBroken)                               \
  /* cert: days, host, names, verify_error (OpenSSL's text), verify_reason (its key), */    \
  /* curl_code */                                                                           \
  X(kCertOk, "cert.ok", kFine)                                                              \
  X(kCertPlainHttp, "cert.plain_http", kLook)                                               \
  X(kCertExpiresSoon, "cert.expires_soon", kLook)                                           \
  X(kCertExpired, "cert.expired", kBroken)                                                  \
  X(kCertOtherHost, "cert.other_host", kBroken)                                             \
  X(kCertUntrusted, "cert.untrusted", kBroken)                                              \
  X(kCertNone, "cert.none", kBroken)                                                        \
  /* media: transport, server, host, port, rtt_ms, jitter_ms, loss, mos, band, */           \
  /* servers (of no_path, comma-separated) */                                               \
  X(kMediaUdp, "media.udp", kFine)                                                          \
  X(kMediaRelayUdp, "media.relay_udp", kFine)                                               \
  X(kMediaTcpOnly, "media.tcp_only", kLook)                                                 \
  X(kMediaPoor, "media.poor", kLook)                                                        \
  X(kMediaBad, "media.bad", kBroken)                                                        \
  X(kMediaWrongCredentials, "media.wrong_credentials", kBroken)                             \
  X(kMediaNoPath, "media.no_path", kBroken)                                                 \
  X(kMediaNoServers, "media.no_servers", kSkipped)                                          \
  /* route: hops, quiet, hop, ip, loss, port, avg_ms, proxy, proxy_ms */                    \
  X(kRouteOk, "route.ok", kFine)                                                            \
  X(kRouteOkQuiet, "route.ok_quiet", kFine)                                                 \
  X(kRouteTcpOk, "route.tcp_ok", kFine)                                                     \
  X(kRouteSlow, "route.slow", kLook)                                                        \
  X(kRouteLossFrom, "route.loss_from", kLook)                                               \
  X(kRouteLossAtDestination, "route.loss_at_destination", kLook)                            \
  X(kRouteTcpStops, "route.tcp_stops", kLook)                                               \
  X(kRouteProxyOnly, "route.proxy_only", kLook)                                             \
  X(kRouteSilent, "route.silent", kLook)                                                    \
  /* ping: sent, received, lost, avg_ms, port, proxy, proxy_ms */                           \
  X(kPingOk, "ping.ok", kFine)                                                              \
  X(kPingFiltered, "ping.filtered", kFine)                                                  \
  X(kPingLost, "ping.lost", kLook)                                                          \
  X(kPingSlow, "ping.slow", kLook)                                                          \
  X(kPingProxyOnly, "ping.proxy_only", kLook)                                               \
  X(kPingSilent, "ping.silent", kLook)                                                      \
  /* any step: host, port, code (step.failed: the sub-run's result code) */                 \
  X(kStepNeedsName, "step.needs_name", kSkipped)                                            \
  X(kStepNeedsService, "step.needs_service", kSkipped)                                      \
  X(kStepNeedsCertificate, "step.needs_certificate", kSkipped)                              \
  X(kStepFailed, "step.failed", kLook)                                                      \
  /* the whole check when every step is fine: steps */                                      \
  X(kOverallFine, "overall.fine", kFine)

enum class CheckReason : uint16_t {
#define CHECK_REASON_ENUMERATOR(name, code, verdict) name,
  CHECK_REASON_LIST(CHECK_REASON_ENUMERATOR)
#undef CHECK_REASON_ENUMERATOR
};

struct CheckReasonInfo {
  CheckReason reason;
  const char* code;
  CheckVerdict verdict;
};

inline constexpr CheckReasonInfo kCheckReasons[] = {
#define CHECK_REASON_ROW(name, code, verdict) {CheckReason::name, code, CheckVerdict::verdict},
    CHECK_REASON_LIST(CHECK_REASON_ROW)
#undef CHECK_REASON_ROW
};
inline constexpr size_t kCheckReasonCount = sizeof(kCheckReasons) / sizeof(kCheckReasons[0]);

inline constexpr const CheckReasonInfo& InfoOf(CheckReason reason) {
  return kCheckReasons[static_cast<size_t>(reason)];
}

// "fine", "look", "broken", "skipped".
inline constexpr std::string_view VerdictName(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::kFine:
      return "fine";
    case CheckVerdict::kLook:
      return "look";
    case CheckVerdict::kBroken:
      return "broken";
    case CheckVerdict::kSkipped:
      break;
  }
  return "skipped";
}

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_CHECK_REASONS_H_

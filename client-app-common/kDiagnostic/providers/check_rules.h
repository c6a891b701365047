// The connection check's rules: pure functions from what a step's sub-runs ended with (their
// payloads as their own tasks post them) to one finding, a reason code with its figures, and the
// overall finding of a whole check. A meeting needs, in this order, its names, the service over
// HTTPS with a trusted certificate (directly or through the proxy), a media path and a good
// enough path; pings and routes only explain a failure, so ICMP silence alone is never broken
// and a probe that TCP to the service's port gets through judges the step instead.
//
// Thread-safety: pure functions; any thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_CHECK_RULES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_CHECK_RULES_H_

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "check_reasons.h"

namespace diagnostic {

// Thresholds a person notices in a meeting.
inline constexpr double kDnsSlowMs = 1000;
inline constexpr double kConnectSlowMs = 1000;
inline constexpr double kTlsSlowMs = 1500;
inline constexpr double kFirstByteSlowMs = 3000;
inline constexpr int kCertExpirySoonDays = 14;
inline constexpr double kRttSlowMs = 150;

// The kinds of step, in the order a meeting needs them; that order picks the deciding step.
enum class CheckStepKind : uint8_t { kNames, kHttp, kCert, kMedia, kAdapters, kRoute, kPing };
const char* StepKindName(CheckStepKind kind);

struct CheckFinding {
  CheckReason reason = CheckReason::kStepFailed;
  Json::Value figures = Json::Value(Json::objectValue);  // numbers and strings only

  CheckVerdict verdict() const { return InfoOf(reason).verdict; }
  const char* code() const { return InfoOf(reason).code; }
};

// How one sub-run ended: the payload and code of its last update, or of its error.
struct SubRunEnd {
  bool reported = false;  // an update or an error came before the run ended
  bool error = false;     // it was an "error" message
  uint32_t code = 0;      // the message's "code"; 0 without one
  Json::Value payload;
};

// What the http visit of a host went through; empty proxy: direct.
struct ProxyUse {
  std::string proxy;
  double proxy_ms = 0;
};
ProxyUse ProxyUseOf(const SubRunEnd& visit);
// The proxy the client would use by the host's proxy setting: its https proxy, else its http
// proxy; "" for none.
std::string ProxyOfSetting(const Json::Value& setting);

// The networkInfo payload with "proxy_setting" beside "adapter_list".
CheckFinding JudgeAdapters(const SubRunEnd& info);
// {"host", "literal", "servers": [{"server", "outcome", "answer", "ms", "addresses"}]}.
CheckFinding JudgeNames(const Json::Value& lookup);
// A names finding that failed, once the host's visit has ended: a visit through the proxy that
// got an answer means the proxy resolves what the local servers do not.
CheckFinding JudgeNamesAfterVisit(const CheckFinding& names, const SubRunEnd& visit);
CheckFinding JudgeHttp(const SubRunEnd& visit, const std::string& url);
// A visit that could not connect, once TCP probes to the same port have ended: the server's
// reset to those probes ("port_state" "closed") shows it refused, which libcurl's text does not.
CheckFinding JudgeUnreachableVisit(const CheckFinding& visit,
                                   const std::vector<Json::Value>& tcp_hops);
// `now` is when the check judges the certificate's dates.
CheckFinding JudgeCert(const SubRunEnd& cert, const std::string& url,
                       std::chrono::system_clock::time_point now);
// The latest mtr payload of each hop, over ICMP and over TCP to `port`.
CheckFinding JudgeRoute(const std::vector<Json::Value>& icmp_hops,
                        const std::vector<Json::Value>& tcp_hops, int port, const ProxyUse& proxy);
// The multiPing statistics over ICMP and over TCP to `port`.
CheckFinding JudgePing(const SubRunEnd& icmp, const SubRunEnd& tcp, int port,
                       const ProxyUse& proxy);
// The media task's "report" payload and code.
CheckFinding JudgeMedia(const SubRunEnd& report);
// A step whose sub-run could not start or ended without a result.
CheckFinding StepFailed(uint32_t code);
CheckFinding NeedsName(const std::string& host);

struct JudgedStep {
  CheckStepKind kind;
  CheckFinding finding;
};

struct CheckOverall {
  CheckFinding finding;
  int deciding_step = -1;  // index into the steps; -1 when all are fine
  int counts[4] = {};      // by CheckVerdict
};
// The worst verdict decides; its first step in meeting order (plan order within a kind) gives
// the reason. Skipped steps are not rated.
CheckOverall JudgeOverall(const std::vector<JudgedStep>& steps);

// The port a URL's probes go to: its own, else 443 for https and 80 for http; 0 when it is
// neither.
int PortOfUrl(const std::string& url);
// The host of a URL, without brackets; "" when it has none.
std::string HostOfUrl(const std::string& url);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_CHECK_RULES_H_

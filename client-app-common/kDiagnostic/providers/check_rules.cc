#include "providers/check_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>

#include "diagnostic_result_codes.h"

namespace diagnostic {
namespace {

// libcurl's codes as the visit reports them.
constexpr int64_t kCurlCouldntResolveProxy = 5;
constexpr int64_t kCurlCouldntConnect = 7;
constexpr int64_t kCurlTimedOut = 28;

CheckFinding Found(CheckReason reason, Json::Value figures = Json::Value(Json::objectValue)) {
  CheckFinding finding;
  finding.reason = reason;
  finding.figures = std::move(figures);
  return finding;
}

double Round1(double value) { return std::round(value * 10) / 10; }

double Number(const Json::Value& object, const char* key) {
  if (!object.isObject()) return 0;
  const Json::Value& value = object[key];
  return value.isNumeric() ? value.asDouble() : 0;
}

std::string Text(const Json::Value& object, const char* key) {
  if (!object.isObject()) return {};
  const Json::Value& value = object[key];
  return value.isString() ? value.asString() : std::string();
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::vector<std::string> Strings(const Json::Value& list) {
  std::vector<std::string> out;
  if (!list.isArray()) return out;
  for (const Json::Value& item : list) {
    if (item.isString() && !item.asString().empty()) out.push_back(item.asString());
  }
  return out;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1";
}

// "2026-12-13T10:00:00Z" as a time; false when it is not that form.
bool ParseUtc(const std::string& text, std::time_t* out) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  if (end == nullptr || *end != '\0') return false;
  *out = timegm(&tm);
  return true;
}

bool IsAddressLiteral(const std::string& host) {
  if (host.find(':') != std::string::npos) return true;
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Whether one of the certificate's names ("a, b" or "a;b"; "*.x" covers one label) covers host.
bool NamesCover(const std::string& names, const std::string& host) {
  const std::string wanted = Lower(host);
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find_first_of(",; ", start);
    if (end == std::string::npos) end = names.size();
    const std::string name = Lower(names.substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    if (name == wanted) return true;
    if (name.size() > 2 && name.compare(0, 2, "*.") == 0 && wanted.size() > name.size() - 1 &&
        wanted.compare(wanted.size() - (name.size() - 1), name.size() - 1, name, 1) == 0 &&
        wanted.find('.') == wanted.size() - (name.size() - 1)) {
      return true;
    }
  }
  return false;
}

// The hops of an mtr run by number, the latest payload of each.
struct Hop {
  int index = 0;
  bool dest = false;
  double loss = 100;
  double avg_ms = 0;
  std::string ip;
  std::string port_state;

  bool answered() const { return !ip.empty() && loss < 100; }
};

std::vector<Hop> HopsOf(const std::vector<Json::Value>& payloads) {
  std::map<int, Hop> by_index;
  for (const Json::Value& payload : payloads) {
    if (!payload.isObject()) continue;
    Hop hop;
    hop.index = static_cast<int>(Number(payload, "index"));
    hop.dest = payload["is_dest"].asBool();
    hop.loss = Number(payload, "lose");
    hop.avg_ms = Number(payload, "avg_rtt");
    const std::vector<std::string> ips = Strings(payload["ip_list"]);
    hop.ip = Join(ips);
    hop.port_state = Text(payload, "port_state");
    by_index[hop.index] = std::move(hop);
  }
  std::vector<Hop> hops;
  for (auto& [index, hop] : by_index) hops.push_back(std::move(hop));
  return hops;
}

const Hop* AnsweringDestination(const std::vector<Hop>& hops) {
  for (const Hop& hop : hops) {
    if (hop.dest && (hop.answered() || !hop.port_state.empty())) return &hop;
  }
  return nullptr;
}

const Hop* LastAnswering(const std::vector<Hop>& hops) {
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    if (it->answered()) return &*it;
  }
  return nullptr;
}

// A proxy as an admin names it: "198.18.1.1:3128", without the scheme a setting writes.
std::string ProxyAddress(const std::string& proxy) {
  std::string address = proxy.rfind("http://", 0) == 0 ? proxy.substr(7) : proxy;
  if (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

void AddProxy(const ProxyUse& proxy, Json::Value* figures) {
  (*figures)["proxy"] = ProxyAddress(proxy.proxy);
  (*figures)["proxy_ms"] = Round1(proxy.proxy_ms);
}

CheckFinding JudgeIcmpRoute(const std::vector<Hop>& hops, const Hop& dest) {
  Json::Value figures(Json::objectValue);
  if (dest.loss > 0) {
    // Loss a router shows and every hop after it keeps is the path's; a router losing more
    // than the destination only rate-limits its own replies.
    size_t first = 0;
    while (first < hops.size() && hops[first].index != dest.index) ++first;
    const auto carries = [&](const Hop& hop) {
      return !hop.ip.empty() && hop.loss > 0 && hop.loss <= dest.loss;
    };
    while (first > 0 && carries(hops[first - 1])) --first;
    const Hop& start = hops[first];
    figures["hop"] = start.index;
    figures["ip"] = start.ip;
    figures["loss"] = Round1(dest.loss);
    return Found(start.index == dest.index ? CheckReason::kRouteLossAtDestination
                                           : CheckReason::kRouteLossFrom,
                 std::move(figures));
  }
  figures["hops"] = dest.index;
  figures["avg_ms"] = Round1(dest.avg_ms);
  if (dest.avg_ms > kRttSlowMs) {
    figures["ip"] = dest.ip;
    return Found(CheckReason::kRouteSlow, std::move(figures));
  }
  int quiet = 0;
  for (const Hop& hop : hops) {
    if (hop.index < dest.index && !hop.answered()) ++quiet;
  }
  if (quiet == 0) return Found(CheckReason::kRouteOk, std::move(figures));
  figures["quiet"] = quiet;
  return Found(CheckReason::kRouteOkQuiet, std::move(figures));
}

// The statistics of a multiPing run: sent, received, average.
struct PingStats {
  int64_t sent = 0;
  int64_t received = 0;
  double avg_ms = 0;
};

PingStats StatsOf(const SubRunEnd& run) {
  PingStats stats;
  if (!run.reported || run.error) return stats;
  stats.sent = static_cast<int64_t>(Number(run.payload, "packetSend"));
  stats.received = static_cast<int64_t>(Number(run.payload, "packageReceived"));
  stats.avg_ms = Number(run.payload, "average");
  return stats;
}

// "host:port" of an attempt's server; port 0 when none is given.
void SplitServer(const std::string& server, std::string* host, int* port) {
  const size_t colon = server.rfind(':');
  const bool bracketed = !server.empty() && server.front() == '[';
  if (colon == std::string::npos || (bracketed && server[colon - 1] != ']') ||
      (!bracketed && server.find(':') != colon)) {
    *host = server;
    *port = 0;
    return;
  }
  *host = server.substr(bracketed ? 1 : 0, colon - (bracketed ? 2 : 0));
  *port = std::atoi(server.c_str() + colon + 1);
}

bool IsUdpTransport(const std::string& transport) {
  return transport == "udp" || transport == "turn-udp";
}

CheckFinding MediaWithoutPath(const Json::Value& payload) {
  std::vector<std::string> servers;
  for (const Json::Value& attempt : payload["attempts"]) {
    if (Text(attempt, "reason") == "wrong_credentials") {
      Json::Value figures(Json::objectValue);
      figures["server"] = Text(attempt, "server");
      return Found(CheckReason::kMediaWrongCredentials, std::move(figures));
    }
    const std::string server = Text(attempt, "server");
    if (!server.empty() && std::find(servers.begin(), servers.end(), server) == servers.end()) {
      servers.push_back(server);
    }
  }
  Json::Value figures(Json::objectValue);
  figures["servers"] = Join(servers);
  return Found(CheckReason::kMediaNoPath, std::move(figures));
}

// "host:port" of "scheme://user@host:port/path", without the user.
std::string AuthorityOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  return authority;
}

constexpr CheckStepKind kMeetingOrder[] = {
    CheckStepKind::kNames,    CheckStepKind::kHttp,  CheckStepKind::kCert, CheckStepKind::kMedia,
    CheckStepKind::kAdapters, CheckStepKind::kRoute, CheckStepKind::kPing,
};

int Rank(CheckVerdict verdict) {
  switch (verdict) {
    case CheckVerdict::kBroken:
      return 3;
    case CheckVerdict::kLook:
      return 2;
    case CheckVerdict::kFine:
      return 1;
    case CheckVerdict::kSkipped:
      break;
  }
  return 0;
}

}  // namespace

const char* StepKindName(CheckStepKind kind) {
  switch (kind) {
    case CheckStepKind::kNames:
      return "names";
    case CheckStepKind::kHttp:
      return "http";
    case CheckStepKind::kCert:
      return "cert";
    case CheckStepKind::kMedia:
      return "media";
    case CheckStepKind::kAdapters:
      return "adapters";
    case CheckStepKind::kRoute:
      return "route";
    case CheckStepKind::kPing:
      break;
  }
  return "ping";
}

ProxyUse ProxyUseOf(const SubRunEnd& visit) {
  ProxyUse use;
  if (!visit.reported) return use;
  use.proxy = Text(visit.payload, "proxy");
  use.proxy_ms = Number(visit.payload, "proxy_ms");
  return use;
}

std::string ProxyOfSetting(const Json::Value& setting) {
  if (setting.isString()) return setting.asString();
  std::string proxy = Text(setting, "https_proxy");
  return proxy.empty() ? Text(setting, "http_proxy") : proxy;
}

CheckFinding JudgeAdapters(const SubRunEnd& info) {
  if (!info.reported || info.error) return StepFailed(info.code);
  int addressed = 0;
  std::vector<std::string> outward;
  for (const Json::Value& adapter : info.payload["adapter_list"]) {
    if (!adapter.isObject() || !adapter["is_activate"].asBool()) continue;
    std::vector<std::string> addresses = Strings(adapter["ipv4_address"]);
    for (std::string& v6 : Strings(adapter["ipv6_address"])) addresses.push_back(std::move(v6));
    if (addresses.empty()) continue;
    ++addressed;
    if (!std::all_of(addresses.begin(), addresses.end(), IsLoopback)) {
      outward.push_back(Text(adapter, "name"));
    }
  }
  if (addressed == 0) return Found(CheckReason::kAdaptersNone);
  if (outward.empty()) return Found(CheckReason::kAdaptersLoopbackOnly);
  Json::Value figures(Json::objectValue);
  figures["adapters"] = static_cast<int>(outward.size());
  figures["names"] = Join(outward);
  const std::string proxy = ProxyOfSetting(info.payload["proxy_setting"]);
  if (proxy.empty()) return Found(CheckReason::kAdaptersDirect, std::move(figures));
  figures["proxy"] = ProxyAddress(proxy);
  return Found(CheckReason::kAdaptersProxy, std::move(figures));
}

CheckFinding JudgeNames(const Json::Value& lookup) {
  Json::Value figures(Json::objectValue);
  figures["host"] = Text(lookup, "host");
  if (lookup["literal"].asBool()) return Found(CheckReason::kNamesAddress, std::move(figures));
  // The system reads the hosts file before it asks a server; the servers then do not matter.
  const std::vector<std::string> hosts_file = Strings(lookup["hosts_file"]);
  if (!hosts_file.empty()) {
    figures["addresses"] = Join(hosts_file);
    return Found(CheckReason::kNamesHostsFile, std::move(figures));
  }
  const Json::Value& servers = lookup["servers"];
  if (!servers.isArray() || servers.empty()) {
    return Found(CheckReason::kNamesNoServers, std::move(figures));
  }
  // The system asks the servers in turn: an answer from a later one came after the earlier
  // ones' waits.
  double waited_ms = 0;
  std::vector<std::string> not_found, refused, all;
  std::string answer;
  for (const Json::Value& server : servers) {
    const std::string outcome = Text(server, "outcome");
    const std::string name = Text(server, "server");
    waited_ms += Number(server, "ms");
    all.push_back(name);
    if (outcome == "answered") {
      figures["server"] = name;
      figures["addresses"] = Join(Strings(server["addresses"]));
      figures["ms"] = Round1(waited_ms);
      return Found(waited_ms > kDnsSlowMs ? CheckReason::kNamesSlow : CheckReason::kNamesOk,
                   std::move(figures));
    }
    if (outcome == "not_found") not_found.push_back(name);
    if (outcome == "refused") refused.push_back(name);
    if (answer.empty()) answer = Text(server, "answer");
  }
  figures["ms"] = Round1(waited_ms);
  if (!not_found.empty()) {
    figures["servers"] = Join(not_found);
    figures["answer"] = "NXDOMAIN";
    for (const Json::Value& server : servers) {
      if (Text(server, "outcome") == "not_found" && !Text(server, "answer").empty()) {
        figures["answer"] = Text(server, "answer");
        break;
      }
    }
    return Found(CheckReason::kNamesNotFound, std::move(figures));
  }
  if (refused.size() == all.size()) {
    figures["servers"] = Join(refused);
    figures["answer"] = answer;
    return Found(CheckReason::kNamesRefused, std::move(figures));
  }
  figures["servers"] = Join(all);
  return Found(CheckReason::kNamesNoAnswer, std::move(figures));
}

CheckFinding JudgeNamesAfterVisit(const CheckFinding& names, const SubRunEnd& visit) {
  if (names.verdict() != CheckVerdict::kBroken || names.reason == CheckReason::kNamesNotFound) {
    return names;
  }
  const ProxyUse proxy = ProxyUseOf(visit);
  if (proxy.proxy.empty() || visit.error || Number(visit.payload, "http_code") == 0) return names;
  Json::Value figures = names.figures;
  AddProxy(proxy, &figures);
  return Found(CheckReason::kNamesProxyResolves, std::move(figures));
}

CheckFinding JudgeHttp(const SubRunEnd& visit, const std::string& url) {
  if (!visit.reported) return StepFailed(visit.code);
  const Json::Value& p = visit.payload;
  Json::Value figures(Json::objectValue);
  figures["host"] = HostOfUrl(url);
  figures["port"] = PortOfUrl(url);
  const ProxyUse proxy = ProxyUseOf(visit);
  if (!proxy.proxy.empty()) AddProxy(proxy, &figures);
  const int64_t curl = static_cast<int64_t>(Number(p, "curl_err_code"));
  const std::string phase = Text(p, "failed_phase");
  const std::string message = Text(p, "curl_err_msg");
  figures["total_ms"] = Round1(Number(p, "total_ms"));
  if (visit.code == RESULT_DIAGNOSTIC_TASK_TIMEOUT || curl == kCurlTimedOut) {
    figures["took_ms"] = figures["total_ms"];
    if (phase == "proxy") return Found(CheckReason::kHttpProxyUnreachable, std::move(figures));
    return Found(CheckReason::kHttpTimeout, std::move(figures));
  }
  if (curl != 0 || visit.error) {
    figures["curl_code"] = static_cast<Json::Int64>(curl);
    figures["phase"] = phase;
    if (phase == "proxy") {
      if (figures["proxy"].asString().empty()) figures["proxy"] = ProxyAddress(proxy.proxy);
      // The proxy's answer to CONNECT; older payloads only have libcurl's "response 403".
      int status = static_cast<int>(Number(p, "proxy_status"));
      const size_t response = message.find("response ");
      if (status == 0 && response != std::string::npos && curl != kCurlCouldntResolveProxy) {
        status = std::atoi(message.c_str() + response + 9);
      }
      if (status >= 300) {
        figures["proxy_status"] = status;
        return Found(CheckReason::kHttpProxyRefused, std::move(figures));
      }
      return Found(CheckReason::kHttpProxyUnreachable, std::move(figures));
    }
    if (curl == kCurlCouldntConnect) {
      return Found(
          Contains(message, "refused") ? CheckReason::kHttpRefused : CheckReason::kHttpUnreachable,
          std::move(figures));
    }
    return Found(CheckReason::kHttpFailed, std::move(figures));
  }
  const int status = static_cast<int>(Number(p, "http_code"));
  figures["status"] = status;
  if (status == 0) return Found(CheckReason::kHttpFailed, std::move(figures));
  struct Slow {
    const char* key;
    double limit;
    CheckReason reason;
  };
  const Slow slow[] = {
      {"dns_ms", kDnsSlowMs, CheckReason::kHttpSlowDns},
      {"connect_ms", kConnectSlowMs, CheckReason::kHttpSlowConnect},
      {"proxy_ms", kConnectSlowMs, CheckReason::kHttpSlowConnect},
      {"tls_ms", kTlsSlowMs, CheckReason::kHttpSlowTls},
      {"ttfb_ms", kFirstByteSlowMs, CheckReason::kHttpSlowFirstByte},
  };
  for (const Slow& phase_limit : slow) {
    if (Number(p, phase_limit.key) > phase_limit.limit) {
      figures["took_ms"] = Round1(Number(p, phase_limit.key));
      return Found(phase_limit.reason, std::move(figures));
    }
  }
  if (status >= 400) return Found(CheckReason::kHttpStatus, std::move(figures));
  figures["tls_ms"] = Round1(Number(p, "tls_ms"));
  figures["first_byte_ms"] = Round1(Number(p, "ttfb_ms"));
  if (!proxy.proxy.empty()) return Found(CheckReason::kHttpOkProxy, std::move(figures));
  figures["dns_ms"] = Round1(Number(p, "dns_ms"));
  figures["connect_ms"] = Round1(Number(p, "connect_ms"));
  return Found(CheckReason::kHttpOk, std::move(figures));
}

CheckFinding JudgeUnreachableVisit(const CheckFinding& visit,
                                   const std::vector<Json::Value>& tcp_hops) {
  if (visit.reason != CheckReason::kHttpUnreachable) return visit;
  const std::vector<Hop> hops = HopsOf(tcp_hops);
  const Hop* dest = AnsweringDestination(hops);
  if (dest == nullptr || dest->port_state != "closed") return visit;
  CheckFinding refused = visit;
  refused.reason = CheckReason::kHttpRefused;
  return refused;
}

CheckFinding JudgeCert(const SubRunEnd& cert, const std::string& url,
                       std::chrono::system_clock::time_point now) {
  const std::string host = HostOfUrl(url);
  Json::Value figures(Json::objectValue);
  figures["host"] = host;
  if (url.rfind("http://", 0) == 0) return Found(CheckReason::kCertPlainHttp, std::move(figures));
  const Json::Value& info = cert.payload["cert_info"];
  if (!cert.reported || !info.isObject()) {
    const auto curl = static_cast<int64_t>(Number(cert.payload, "curl_err_code"));
    // The visit's row names a service that cannot be reached; this row does not name it again.
    if (curl == kCurlCouldntConnect || curl == kCurlTimedOut) {
      figures["port"] = PortOfUrl(url);
      return Found(CheckReason::kStepNeedsService, std::move(figures));
    }
    figures["curl_code"] = static_cast<Json::Int64>(curl);
    return Found(CheckReason::kCertNone, std::move(figures));
  }
  constexpr int64_t kDay = 24 * 3600;
  const std::time_t at = std::chrono::system_clock::to_time_t(now);
  std::time_t end = 0;
  const bool dated = ParseUtc(Text(info, "Not After"), &end);
  if (dated && end < at) {
    figures["days"] = static_cast<Json::Int64>(std::max<int64_t>(1, (at - end + kDay - 1) / kDay));
    return Found(CheckReason::kCertExpired, std::move(figures));
  }
  const std::string error = Text(info, "Verify Error");
  const std::string names = Text(info, "DNS_Names");
  const std::string lowered = Lower(error);
  const bool mismatch = Contains(lowered, "hostname") || Contains(lowered, "mismatch") ||
                        Contains(lowered, "does not match");
  // An address has no DNS name to hold the names against; the verification judges it.
  if (mismatch || (!names.empty() && !IsAddressLiteral(host) && !NamesCover(names, host))) {
    figures["names"] = names;
    return Found(CheckReason::kCertOtherHost, std::move(figures));
  }
  if (!(info["Verified"].isBool() && info["Verified"].asBool()) || !error.empty()) {
    figures["verify_error"] = error;
    figures["verify_reason"] = Text(info, "Verify Reason");
    return Found(CheckReason::kCertUntrusted, std::move(figures));
  }
  if (!dated) return Found(CheckReason::kCertOk, std::move(figures));
  const int64_t days = (end - at) / kDay;
  figures["days"] = static_cast<Json::Int64>(days);
  return Found(days < kCertExpirySoonDays ? CheckReason::kCertExpiresSoon : CheckReason::kCertOk,
               std::move(figures));
}

CheckFinding JudgeRoute(const std::vector<Json::Value>& icmp_hops,
                        const std::vector<Json::Value>& tcp_hops, int port, const ProxyUse& proxy) {
  const std::vector<Hop> icmp = HopsOf(icmp_hops);
  const Hop* dest = AnsweringDestination(icmp);
  if (dest != nullptr && dest->answered()) return JudgeIcmpRoute(icmp, *dest);
  const std::vector<Hop> tcp = HopsOf(tcp_hops);
  Json::Value figures(Json::objectValue);
  figures["port"] = port;
  if (const Hop* reached = AnsweringDestination(tcp)) {
    figures["hops"] = reached->index;
    figures["avg_ms"] = Round1(reached->avg_ms);
    return Found(CheckReason::kRouteTcpOk, std::move(figures));
  }
  if (!proxy.proxy.empty()) {
    AddProxy(proxy, &figures);
    return Found(CheckReason::kRouteProxyOnly, std::move(figures));
  }
  if (const Hop* last = LastAnswering(tcp)) {
    figures["hop"] = last->index;
    figures["ip"] = last->ip;
    return Found(CheckReason::kRouteTcpStops, std::move(figures));
  }
  figures["hops"] = static_cast<int>(std::max(icmp.size(), tcp.size()));
  return Found(CheckReason::kRouteSilent, std::move(figures));
}

CheckFinding JudgePing(const SubRunEnd& icmp, const SubRunEnd& tcp, int port,
                       const ProxyUse& proxy) {
  const PingStats echo = StatsOf(icmp);
  Json::Value figures(Json::objectValue);
  if (echo.received > 0) {
    figures["sent"] = static_cast<Json::Int64>(echo.sent);
    figures["received"] = static_cast<Json::Int64>(echo.received);
    figures["avg_ms"] = Round1(echo.avg_ms);
    if (echo.received < echo.sent) {
      figures["lost"] = static_cast<Json::Int64>(echo.sent - echo.received);
      return Found(CheckReason::kPingLost, std::move(figures));
    }
    return Found(echo.avg_ms > kRttSlowMs ? CheckReason::kPingSlow : CheckReason::kPingOk,
                 std::move(figures));
  }
  figures["port"] = port;
  const PingStats syn = StatsOf(tcp);
  if (syn.received > 0) {
    figures["sent"] = static_cast<Json::Int64>(syn.sent);
    figures["received"] = static_cast<Json::Int64>(syn.received);
    figures["avg_ms"] = Round1(syn.avg_ms);
    return Found(CheckReason::kPingFiltered, std::move(figures));
  }
  if (!proxy.proxy.empty()) {
    AddProxy(proxy, &figures);
    return Found(CheckReason::kPingProxyOnly, std::move(figures));
  }
  figures["sent"] = static_cast<Json::Int64>(std::max(echo.sent, syn.sent));
  return Found(CheckReason::kPingSilent, std::move(figures));
}

CheckFinding JudgeMedia(const SubRunEnd& report) {
  if (!report.reported) return StepFailed(report.code);
  const Json::Value& p = report.payload;
  const std::string transport = Text(p, "transport");
  if (transport.empty() || report.code == RESULT_DIAGNOSTIC_MEDIA_NO_PATH) {
    return MediaWithoutPath(p);
  }
  const Json::Value& stats = p["stats"];
  Json::Value figures(Json::objectValue);
  figures["transport"] = transport;
  figures["server"] = Text(p, "server");
  figures["rtt_ms"] = Round1(Number(stats, "rtt_avg"));
  figures["jitter_ms"] = Round1(Number(stats, "jitter"));
  figures["loss"] = Round1(Number(stats, "loss"));
  figures["mos"] = std::round(Number(p["quality"], "mos") * 100) / 100;
  const std::string band = Text(p["quality"], "band");
  figures["band"] = band;
  if (band == "bad") return Found(CheckReason::kMediaBad, std::move(figures));
  if (!IsUdpTransport(transport)) {
    // The UDP port that got no answer is the one an admin opens.
    for (const Json::Value& attempt : p["attempts"]) {
      if (!IsUdpTransport(Text(attempt, "transport")) || Text(attempt, "outcome") == "answered") {
        continue;
      }
      std::string host;
      int port = 0;
      SplitServer(Text(attempt, "server"), &host, &port);
      figures["host"] = host;
      figures["port"] = port;
      break;
    }
    return Found(CheckReason::kMediaTcpOnly, std::move(figures));
  }
  if (band == "poor") return Found(CheckReason::kMediaPoor, std::move(figures));
  return Found(transport == "udp" ? CheckReason::kMediaUdp : CheckReason::kMediaRelayUdp,
               std::move(figures));
}

CheckFinding StepFailed(uint32_t code) {
  Json::Value figures(Json::objectValue);
  figures["code"] = static_cast<Json::Int64>(code != 0 ? code : RESULT_DIAGNOSTIC_INTERNAL_ERROR);
  return Found(CheckReason::kStepFailed, std::move(figures));
}

CheckFinding NeedsName(const std::string& host) {
  Json::Value figures(Json::objectValue);
  figures["host"] = host;
  return Found(CheckReason::kStepNeedsName, std::move(figures));
}

CheckOverall JudgeOverall(const std::vector<JudgedStep>& steps) {
  CheckOverall overall;
  CheckVerdict worst = CheckVerdict::kFine;
  for (const JudgedStep& step : steps) {
    const CheckVerdict verdict = step.finding.verdict();
    ++overall.counts[static_cast<int>(verdict)];
    if (Rank(verdict) > Rank(worst)) worst = verdict;
  }
  if (worst == CheckVerdict::kFine) {
    Json::Value figures(Json::objectValue);
    figures["steps"] =
        static_cast<int>(steps.size()) - overall.counts[static_cast<int>(CheckVerdict::kSkipped)];
    overall.finding = Found(CheckReason::kOverallFine, std::move(figures));
    return overall;
  }
  for (CheckStepKind kind : kMeetingOrder) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].kind == kind && steps[i].finding.verdict() == worst) {
        overall.finding = steps[i].finding;
        overall.deciding_step = static_cast<int>(i);
        return overall;
      }
    }
  }
  return overall;
}

std::string HostOfUrl(const std::string& url) {
  const std::string authority = AuthorityOf(url);
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

int PortOfUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return 0;
  const std::string name = Lower(url.substr(0, scheme));
  const int fallback = name == "https" ? 443 : name == "http" ? 80 : 0;
  if (fallback == 0) return 0;
  const std::string authority = AuthorityOf(url);
  const size_t close = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || (close != std::string::npos && colon < close)) return fallback;
  const int port = std::atoi(authority.c_str() + colon + 1);
  return port > 0 && port <= 65535 ? port : fallback;
}

}  // namespace diagnostic

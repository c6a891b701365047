#include "providers/network_task_kinds.h"

#include "netdiag/net_diagnostic.h"
#include "webservice/web_service_diagnostic.h"

namespace diagnostic {
namespace {

constexpr NetworkTaskKind kTaskKinds[] = {
    {kNetTaskMtr, "mtr", kSnifferModeMtr},
    {kNetTaskWebService, kWebDiagKindHttp, 0},
    {kNetTaskMultiPing, "multiPing", kSnifferModePing},
    {kNetTaskPing, "ping", kSnifferModePing},
    {kNetTaskCert, kWebDiagKindCert, 0},
    {kNetTaskTraceroute, "tr", kSnifferModeTraceroute},
};

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const NetworkTaskKind* KindOfType(int32_t type) {
  for (const NetworkTaskKind& row : kTaskKinds) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

int32_t TypeOfKind(std::string_view kind) {
  for (const NetworkTaskKind& row : kTaskKinds) {
    if (kind == row.kind) return row.type;
  }
  return kTaskTypeUnknown;
}

bool IsWebServiceType(int32_t type) { return type == kNetTaskWebService || type == kNetTaskCert; }

std::string NormaliseTarget(int32_t type, const std::string& url) {
  if (IsWebServiceType(type)) {
    return StartsWith(url, kHttps) || StartsWith(url, kHttp) ? url : std::string(kHttps) + url;
  }
  if (StartsWith(url, kHttps)) return url.substr(kHttps.size());
  if (StartsWith(url, kHttp)) return url.substr(kHttp.size());
  return url;
}

}  // namespace diagnostic

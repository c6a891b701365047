// ProxySetting: how the host's HTTP requests reach the network, the only authority on it. It
// comes from the section "proxy" of the host settings ("mode": "direct", "manual" or
// "environment"; "http_proxy", "https_proxy", "no_proxy"); without a mode the section is
// "manual" when it names a proxy and "environment" otherwise. The environment's variables
// (http_proxy, https_proxy, no_proxy, upper case too) count only in "environment" mode. The
// mode reads "direct" whenever no proxy applies from any source.
//
// A proxy value that is not a valid proxy URL is refused when read: it counts as unset and
// stderr says which file or variable, which key and why (once per value and process).
//
// Proxy URLs may carry a user name and password; ToJson shows them as "***" and ProxyFor hands
// them apart from the URL, which never carries them.
//
// Thread-safety: a value; Read on the thread that owns `settings`.
#ifndef HOST_LINUX_PROXY_SETTING_H_
#define HOST_LINUX_PROXY_SETTING_H_

#include <json/json.h>

#include <string>

#include "ruv/app_context.h"

namespace host::linux_host {

// One proxy as libcurl takes it.
struct ProxyEndpoint {
  std::string url;  // scheme, host and port (always explicit); no user information
  std::string host;
  long port = 0;
  std::string user;  // decoded; may be empty
  std::string password;
};

struct ProxySetting {
  static constexpr char kSection[] = "proxy";
  static constexpr char kSettingsFile[] = "settings.json";

  std::string mode = "direct";
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;  // libcurl's list: names, domain suffixes, addresses, CIDR; "*" all

  // `settings` may be null: the environment then decides.
  static ProxySetting Read(Ruv::ITSLAppContext* settings);

  // The proxy for a request to `url` before the no-proxy list, which libcurl applies; false
  // when the url's scheme has none.
  bool ProxyFor(const std::string& url, ProxyEndpoint* proxy) const;
  // {"mode", "http_proxy", "https_proxy", "no_proxy"} with credentials masked.
  Json::Value ToJson() const;
  // `proxy_url` split for libcurl; false with the reason when it is no valid proxy URL.
  static bool Parse(const std::string& proxy_url, ProxyEndpoint* proxy, std::string* reason);
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_PROXY_SETTING_H_

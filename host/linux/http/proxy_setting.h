// ProxySetting: how the host's HTTP requests reach the network. It comes from the section
// "proxy" of the host settings ("mode": "direct", "manual" or "environment"; "http_proxy",
// "https_proxy", "no_proxy"), or, when that section names no mode and no proxy, from the
// environment (http_proxy, https_proxy, no_proxy, upper case too).
//
// Proxy URLs may carry a user name and password; ToJson and Masked show them as "***".
//
// Thread-safety: a value; Read on the thread that owns `settings`.
#ifndef HOST_LINUX_PROXY_SETTING_H_
#define HOST_LINUX_PROXY_SETTING_H_

#include <json/json.h>

#include <string>

#include "ruv/app_context.h"

namespace host::linux_host {

struct ProxySetting {
  static constexpr char kSection[] = "proxy";

  std::string mode = "direct";
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;  // comma-separated host names or suffixes; "*" for every host

  // `settings` may be null: the environment then decides.
  static ProxySetting Read(Ruv::ITSLAppContext* settings);

  // The proxy a request to `url` goes through; empty for a direct connection.
  std::string ProxyFor(const std::string& url) const;
  // {"mode", "http_proxy", "https_proxy", "no_proxy"} with credentials masked.
  Json::Value ToJson() const;
  // `proxy_url` with its user information replaced by "***".
  static std::string Masked(const std::string& proxy_url);
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_PROXY_SETTING_H_

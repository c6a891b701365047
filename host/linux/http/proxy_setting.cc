/*
 * Turns the proxy section of the host settings, or the environment's proxy variables, into a
 * ProxySetting whose proxy values are each empty or a URL that Parse accepts. Read chooses the
 * mode and fills the values from one source, then passes each through Checked, which reports
 * refusals to stderr through ReportRefused. ProxyFor later parses the chosen value again for each
 * request.
 */
#include "http/proxy_setting.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "credential_mask.h"

namespace host::linux_host {
namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

constexpr char kEnvironmentSource[] = "the environment";
constexpr long kHttpsProxyPort = 443;
constexpr long kOtherProxyPort = 1080;  // libcurl's own default for a proxy without a port

// Gives an empty string both when there are no settings and when the key is absent from the proxy
// section, so an unset key and an empty one read the same.
std::string Setting(Ruv::ITSLAppContext* settings, const char* key) {
  Ruv::CStringW value;
  if (settings == nullptr ||
      !settings->GetKeyValue(ruv_str_convert::Utf8ToWide(key), &value,
                             ruv_str_convert::Utf8ToWide(ProxySetting::kSection))) {
    return {};
  }
  return ruv_str_convert::WideToUtf8(value);
}

// The lower-case name wins. The upper-case one is read only when the lower-case one is unset or
// empty, and when neither is set the result is empty.
std::string Environment(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if (value == nullptr || *value == '\0') value = std::getenv(upper);
  return value != nullptr ? value : "";
}

std::string Lower(std::string text) {
  // The cast keeps bytes above 127 from reaching std::tolower as negative values.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A part of `url`, "" when absent.
std::string Part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value = text;
  curl_free(text);
  return value;
}

// Each refused value is told once per process, however often the setting is read.
void ReportRefused(const std::string& source, const char* key, const std::string& value,
                   const std::string& reason) {
  static std::mutex mu;
  // Keyed by the whole line, so the same value refused for another key, source or reason is told
  // again.
  static std::set<std::string> told;
  const std::string line = "korvo-diag: " + source + ": " + ProxySetting::kSection + "/" + key +
                           ": " + reason + " (" + MaskCredentials(value) + "); not used\n";
  std::lock_guard<std::mutex> lock(mu);
  if (told.insert(line).second) std::fputs(line.c_str(), stderr);
}

// `value` when it is empty or a valid proxy URL, else "" after saying why.
std::string Checked(const std::string& source, const char* key, const std::string& value) {
  // Parse runs only as a check here; the endpoint it fills is thrown away.
  ProxyEndpoint unused;
  std::string reason;
  if (value.empty() || ProxySetting::Parse(value, &unused, &reason)) return value;
  ReportRefused(source, key, value, reason);
  return {};
}

}  // namespace

ProxySetting ProxySetting::Read(Ruv::ITSLAppContext* settings) {
  ProxySetting setting;
  setting.mode = Setting(settings, "mode");
  setting.http_proxy = Setting(settings, "http_proxy");
  setting.https_proxy = Setting(settings, "https_proxy");
  setting.no_proxy = Setting(settings, "no_proxy");
  // A section with no mode becomes manual when it names a proxy; otherwise the environment
  // decides, as it does with null settings.
  if (setting.mode.empty()) {
    const bool any = !setting.http_proxy.empty() || !setting.https_proxy.empty();
    setting.mode = any ? "manual" : "environment";
  }
  std::string source = kSettingsFile;
  // In environment mode the values read from the settings are replaced, so the settings' no_proxy
  // counts only in manual mode; the source only names where a refused value came from.
  if (setting.mode == "environment") {
    source = kEnvironmentSource;
    setting.http_proxy = Environment("http_proxy", "HTTP_PROXY");
    setting.https_proxy = Environment("https_proxy", "HTTPS_PROXY");
    setting.no_proxy = Environment("no_proxy", "NO_PROXY");
  } else if (setting.mode != "manual") {
    // "direct" is silent; any other unknown mode is reported and also goes direct.
    if (setting.mode != "direct")
      ReportRefused(kSettingsFile, "mode", setting.mode, "unknown mode");
    return ProxySetting();
  }
  setting.http_proxy = Checked(source, "http_proxy", setting.http_proxy);
  setting.https_proxy = Checked(source, "https_proxy", setting.https_proxy);
  if (setting.http_proxy.empty() && setting.https_proxy.empty()) return ProxySetting();
  return setting;
}

bool ProxySetting::ProxyFor(const std::string& url, ProxyEndpoint* proxy) const {
  const size_t scheme_end = url.find("://");
  const bool https = scheme_end != std::string::npos && Lower(url.substr(0, scheme_end)) == "https";
  const std::string& chosen = https ? https_proxy : http_proxy;
  std::string reason;
  return !chosen.empty() && Parse(chosen, proxy, &reason);
}

Json::Value ProxySetting::ToJson() const {
  Json::Value json(Json::objectValue);
  json["mode"] = mode;
  json["http_proxy"] = MaskCredentials(http_proxy);
  json["https_proxy"] = MaskCredentials(https_proxy);
  json["no_proxy"] = no_proxy;
  return json;
}

bool ProxySetting::Parse(const std::string& proxy_url, ProxyEndpoint* proxy, std::string* reason) {
  UrlHandle url(curl_url(), &curl_url_cleanup);
  if (url == nullptr) {
    *reason = "out of memory";
    return false;
  }
  // A value without a scheme gets libcurl's default one. Schemes libcurl itself may not support
  // still parse, so the list below decides which are accepted.
  const CURLUcode parsed = curl_url_set(url.get(), CURLUPART_URL, proxy_url.c_str(),
                                        CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  if (parsed != CURLUE_OK) {
    *reason = std::string("not a URL: ") + curl_url_strerror(parsed);
    return false;
  }
  static const std::set<std::string> kSchemes = {"http",    "https",  "socks4",
                                                 "socks4a", "socks5", "socks5h"};
  const std::string scheme = Lower(Part(url.get(), CURLUPART_SCHEME));
  if (kSchemes.count(scheme) == 0) {
    *reason = "unsupported proxy scheme '" + scheme + "'";
    return false;
  }
  ProxyEndpoint out;
  out.host = Part(url.get(), CURLUPART_HOST);
  if (out.host.empty()) {
    *reason = "no host";
    return false;
  }
  const std::string port = Part(url.get(), CURLUPART_PORT);
  out.port = !port.empty() ? std::strtol(port.c_str(), nullptr, 10)
                           : (scheme == "https" ? kHttpsProxyPort : kOtherProxyPort);
  out.user = Part(url.get(), CURLUPART_USER, CURLU_URLDECODE);
  out.password = Part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  // Rebuilt from scheme, host and port alone, so the url never carries the credentials.
  out.url = scheme + "://" + out.host + ":" + std::to_string(out.port);
  *proxy = std::move(out);
  return true;
}

}  // namespace host::linux_host

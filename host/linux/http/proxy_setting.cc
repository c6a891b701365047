#include "http/proxy_setting.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace host::linux_host {
namespace {

std::string Setting(Ruv::ITSLAppContext* settings, const char* key) {
  Ruv::CStringW value;
  if (settings == nullptr ||
      !settings->GetKeyValue(ruv_str_convert::Utf8ToWide(key), &value,
                             ruv_str_convert::Utf8ToWide(ProxySetting::kSection))) {
    return {};
  }
  return ruv_str_convert::WideToUtf8(value);
}

std::string Environment(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if (value == nullptr || *value == '\0') value = std::getenv(upper);
  return value != nullptr ? value : "";
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The scheme and host of `url`, lower case; false when it cannot be parsed.
bool SchemeAndHost(const std::string& url, std::string* scheme, std::string* host) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (handle == nullptr || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  char* part = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK) return false;
  *scheme = Lower(part);
  curl_free(part);
  if (curl_url_get(handle.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) return false;
  *host = Lower(part);
  curl_free(part);
  return true;
}

bool Bypassed(const std::string& host, const std::string& no_proxy) {
  size_t start = 0;
  while (start <= no_proxy.size()) {
    size_t end = no_proxy.find(',', start);
    if (end == std::string::npos) end = no_proxy.size();
    std::string entry = Lower(Trimmed(no_proxy.substr(start, end - start)));
    start = end + 1;
    if (entry == "*") return true;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() &&
        host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

ProxySetting ProxySetting::Read(Ruv::ITSLAppContext* settings) {
  ProxySetting setting;
  setting.mode = Setting(settings, "mode");
  setting.http_proxy = Setting(settings, "http_proxy");
  setting.https_proxy = Setting(settings, "https_proxy");
  setting.no_proxy = Setting(settings, "no_proxy");
  if (setting.mode.empty()) {
    const bool any = !setting.http_proxy.empty() || !setting.https_proxy.empty();
    setting.mode = any ? "manual" : "environment";
  }
  if (setting.mode == "environment") {
    setting.http_proxy = Environment("http_proxy", "HTTP_PROXY");
    setting.https_proxy = Environment("https_proxy", "HTTPS_PROXY");
    setting.no_proxy = Environment("no_proxy", "NO_PROXY");
  } else if (setting.mode != "manual") {
    setting = ProxySetting();
  }
  return setting;
}

std::string ProxySetting::ProxyFor(const std::string& url) const {
  std::string scheme;
  std::string host;
  if (!SchemeAndHost(url, &scheme, &host)) return {};
  const std::string& proxy = scheme == "https" ? https_proxy : http_proxy;
  if (proxy.empty() || Bypassed(host, no_proxy)) return {};
  return proxy;
}

Json::Value ProxySetting::ToJson() const {
  Json::Value json(Json::objectValue);
  json["mode"] = mode;
  json["http_proxy"] = Masked(http_proxy);
  json["https_proxy"] = Masked(https_proxy);
  json["no_proxy"] = no_proxy;
  return json;
}

std::string ProxySetting::Masked(const std::string& proxy_url) {
  const size_t scheme_end = proxy_url.find("://");
  const size_t authority = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t at = proxy_url.rfind('@');
  if (at == std::string::npos || at < authority) return proxy_url;
  const size_t path = proxy_url.find('/', authority);
  if (path != std::string::npos && path < at) return proxy_url;
  return proxy_url.substr(0, authority) + "***" + proxy_url.substr(at);
}

}  // namespace host::linux_host

/*
 * Gathers the service URLs worth probing. ReadLoginedUrls asks the web service for the signed-in
 * URL set, or, before sign-in, fills only the web and meeting domains. WebAddressesOf then reduces
 * that set to the http(s) URLs whose origins are distinct, keeping field order.
 */
#include "logined_urls.h"

#include <algorithm>
#include <cctype>

#include "ruv/cstring.h"

namespace diagnostic {
namespace {

constexpr int32_t kWebDomain = 0;
constexpr int32_t kMeetingDomain = 1;

// "scheme://host:port" of an http(s) URL, lower-cased; "" for anything else.
std::string OriginOf(const std::string& url) {
  std::string lowered = url;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t start = 0;
  if (lowered.rfind("https://", 0) == 0) {
    start = 8;
  } else if (lowered.rfind("http://", 0) == 0) {
    start = 7;
  } else {
    return {};
  }
  // The origin stops at the first "/", "?" or "#" after the scheme. A URL with nothing after the
  // scheme yields an origin no longer than start, so it is reported as empty.
  const size_t end = lowered.find_first_of("/?#", start);
  std::string origin = lowered.substr(0, end);
  return origin.size() > start ? origin : std::string();
}

}  // namespace

pt::LoginedUrlSet ReadLoginedUrls(pt::ITLPTAppAPI& app, pt::IWebService& web_service) {
  pt::LoginedUrlSet urls;
  if (app.IsLogined()) {
    web_service.GetLoginedUrls(0, &urls);
  } else {
    urls.webDomain = web_service.GetDomain(kWebDomain, 0);
    urls.meetingDomain = web_service.GetDomain(kMeetingDomain, 0);
  }
  return urls;
}

std::vector<std::string> WebAddressesOf(const pt::LoginedUrlSet& urls) {
  std::vector<std::string> out;
  std::vector<std::string> origins;
  for (const pt::LoginedUrlField& field : pt::kLoginedUrlFields) {
    const std::string url = ruv_str_convert::WideToUtf8(urls.*field.member);
    const std::string origin = OriginOf(url);
    // Fields that are not http(s) are skipped, and so is a field whose origin an earlier field
    // already produced. The URL kept is the original full text, not its lower-cased origin.
    if (origin.empty() || std::find(origins.begin(), origins.end(), origin) != origins.end()) {
      continue;
    }
    origins.push_back(origin);
    out.push_back(url);
  }
  return out;
}

}  // namespace diagnostic

#include "providers/media_server_list.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace diagnostic {
namespace {

constexpr uint16_t kStunPort = 3478;
constexpr uint16_t kStunsPort = 5349;
constexpr size_t kMaxHost = 253;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool IsHostText(const std::string& host) {
  if (host.empty() || host.size() > kMaxHost) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
  });
}

// "host", "host:port", "[v6]" or "[v6]:port"; false when malformed.
bool SplitHostPort(const std::string& text, uint16_t default_port, std::string* host,
                   uint16_t* port) {
  std::string rest;
  if (StartsWith(text, "[")) {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    *host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    *host = text;  // a bare IPv6 literal
  } else {
    const size_t colon = text.find(':');
    *host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  *port = default_port;
  if (!rest.empty()) {
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    const std::string digits = rest.substr(1);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return false;
    }
    const long value = std::stol(digits);
    if (value < 1 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
  }
  return IsHostText(*host);
}

std::optional<MediaEndpoint> EndpointOf(const std::string& url) {
  MediaEndpoint endpoint;
  std::string rest;
  uint16_t default_port = kStunPort;
  if (StartsWith(url, "stun:")) {
    rest = url.substr(5);
  } else if (StartsWith(url, "turn:")) {
    endpoint.transport = MediaTransport::kTurnUdp;
    rest = url.substr(5);
  } else if (StartsWith(url, "turns:")) {
    endpoint.transport = MediaTransport::kTurnTls;
    default_port = kStunsPort;
    rest = url.substr(6);
  } else {
    return std::nullopt;
  }
  const size_t query = rest.find('?');
  const std::string options = query == std::string::npos ? "" : rest.substr(query + 1);
  rest = rest.substr(0, query);
  if (!options.empty()) {
    if (endpoint.transport == MediaTransport::kUdp) return std::nullopt;
    if (options == "transport=tcp") {
      if (endpoint.transport == MediaTransport::kTurnUdp)
        endpoint.transport = MediaTransport::kTurnTcp;
    } else if (options != "transport=udp" || endpoint.transport == MediaTransport::kTurnTls) {
      return std::nullopt;
    }
  }
  if (!SplitHostPort(rest, default_port, &endpoint.host, &endpoint.port)) return std::nullopt;
  return endpoint;
}

}  // namespace

std::optional<std::vector<pt::MediaServer>> MediaServersFromParams(const Json::Value& servers) {
  if (!servers.isArray()) return std::nullopt;
  std::vector<pt::MediaServer> list;
  for (const Json::Value& entry : servers) {
    pt::MediaServer server;
    if (entry.isString()) {
      std::string host;
      uint16_t port = 0;
      if (!SplitHostPort(entry.asString(), kStunPort, &host, &port)) return std::nullopt;
      const std::string at = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                             std::to_string(port);
      server.urls = {"stun:" + at, "turn:" + at + "?transport=udp",
                     "turn:" + at + "?transport=tcp"};
    } else if (entry.isObject() && entry["urls"].isArray()) {
      for (const Json::Value& url : entry["urls"]) {
        if (!url.isString() || !EndpointOf(url.asString())) return std::nullopt;
        server.urls.push_back(url.asString());
      }
      const Json::Value& username = entry["username"];
      const Json::Value& credential = entry["credential"];
      if ((!username.isNull() && !username.isString()) ||
          (!credential.isNull() && !credential.isString())) {
        return std::nullopt;
      }
      server.username = username.isString() ? username.asString() : "";
      server.credential = credential.isString() ? credential.asString() : "";
    } else {
      return std::nullopt;
    }
    list.push_back(std::move(server));
  }
  return list;
}

std::vector<MediaEndpoint> MediaEndpointsOf(const std::vector<pt::MediaServer>& servers) {
  std::vector<MediaEndpoint> endpoints;
  for (const pt::MediaServer& server : servers) {
    for (const std::string& url : server.urls) {
      std::optional<MediaEndpoint> endpoint = EndpointOf(url);
      if (!endpoint) continue;
      if (endpoint->transport != MediaTransport::kUdp) {
        endpoint->username = server.username;
        endpoint->credential = server.credential;
      }
      endpoints.push_back(std::move(*endpoint));
    }
  }
  std::stable_sort(endpoints.begin(), endpoints.end(),
                   [](const MediaEndpoint& a, const MediaEndpoint& b) {
                     return static_cast<uint32_t>(a.transport) < static_cast<uint32_t>(b.transport);
                   });
  return endpoints;
}

void LendAccountCredentials(const std::vector<MediaEndpoint>& account,
                            std::vector<MediaEndpoint>* named) {
  for (MediaEndpoint& endpoint : *named) {
    if (endpoint.transport == MediaTransport::kUdp || !endpoint.username.empty() ||
        !endpoint.credential.empty()) {
      continue;
    }
    const auto lender = std::find_if(account.begin(), account.end(), [&](const MediaEndpoint& a) {
      return a.transport != MediaTransport::kUdp && !a.username.empty() &&
             strcasecmp(a.host.c_str(), endpoint.host.c_str()) == 0;
    });
    if (lender == account.end()) continue;
    endpoint.username = lender->username;
    endpoint.credential = lender->credential;
  }
}

}  // namespace diagnostic

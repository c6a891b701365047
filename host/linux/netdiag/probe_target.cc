#include "netdiag/probe_target.h"

#include <algorithm>
#include <cctype>

namespace host::linux_host::netdiag {
namespace {

constexpr size_t kMaxNameLength = 253;  // the DNS limit of a full name

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

std::string StripScheme(const std::string& url) {
  const size_t scheme = url.find("://");
  return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

// The host inside "[v6]...", or nullopt when what follows the bracket is not a port or path.
std::optional<std::string> BracketedHost(const std::string& text) {
  const size_t close = text.find(']');
  if (close == std::string::npos) return std::nullopt;
  const std::string rest = text.substr(close + 1);
  if (!rest.empty() && rest[0] != ':' && rest[0] != '/') return std::nullopt;
  return text.substr(1, close - 1);
}

std::string PlainHost(const std::string& text) {
  const std::string authority = text.substr(0, text.find_first_of("/?#"));
  // Two colons or more make an IPv6 literal, which has no room for a port without brackets.
  if (std::count(authority.begin(), authority.end(), ':') >= 2) return authority;
  return authority.substr(0, authority.find(':'));
}

}  // namespace

std::optional<ProbeTarget> ProbeTarget::Parse(const std::string& url) {
  const std::string text = StripScheme(url);
  std::optional<std::string> host =
      !text.empty() && text[0] == '[' ? BracketedHost(text) : PlainHost(text);
  if (!host || host->empty() || host->size() > kMaxNameLength) return std::nullopt;
  ProbeTarget target;
  target.host = *host;
  target.literal = IpAddress::FromText(target.host);
  if (target.literal) return target;
  if (target.host.find(':') != std::string::npos) return std::nullopt;  // a broken IPv6 literal
  if (!std::all_of(target.host.begin(), target.host.end(), IsNameCharacter)) return std::nullopt;
  return target;
}

}  // namespace host::linux_host::netdiag

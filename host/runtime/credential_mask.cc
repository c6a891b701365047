#include "credential_mask.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace host {
namespace {

constexpr char kMask[] = "***";

// Characters that end a URL inside free text: blanks, quotes and brackets around it.
bool EndsToken(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0 || std::strchr("\"'<>`", c) != nullptr;
}

// The token's user information runs from the authority's start to the last '@' before the
// path, query or fragment; a '@' after those belongs to them and is not a credential.
std::string MaskToken(const std::string& token) {
  const size_t scheme_end = token.find("://");
  const size_t authority = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  const size_t authority_end = std::min(token.find_first_of("/?#", authority), token.size());
  const size_t at = token.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string::npos || at <= authority || at >= authority_end) return token;
  return token.substr(0, authority) + kMask + token.substr(at);
}

}  // namespace

std::string MaskCredentials(const std::string& text) {
  if (text.find('@') == std::string::npos) return text;
  std::string masked;
  masked.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && !EndsToken(text[end])) ++end;
    masked += MaskToken(text.substr(start, end - start));
    if (end < text.size()) masked += text[end];
    start = end + 1;
  }
  return masked;
}

}  // namespace host

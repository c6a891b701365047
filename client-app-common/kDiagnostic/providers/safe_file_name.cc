#include "providers/safe_file_name.h"

#include <cstring>

namespace diagnostic {
namespace {

bool IsUnsafe(unsigned char c) {
  return c < 0x20 || c == 0x7f || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

bool IsUtf8Continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

}  // namespace

std::string SafeFileNamePart(const std::string& text) {
  std::string safe;
  safe.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '.') {
      const bool in_run =
          (i > 0 && text[i - 1] == '.') || (i + 1 < text.size() && text[i + 1] == '.');
      safe.push_back(i == 0 || in_run ? '_' : '.');
    } else {
      safe.push_back(IsUnsafe(c) ? '_' : static_cast<char>(c));
    }
  }
  if (safe.size() > kMaxFileNamePartBytes) {
    size_t cut = kMaxFileNamePartBytes;
    while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(safe[cut]))) --cut;
    safe.resize(cut);
  }
  return safe;
}

}  // namespace diagnostic

// Valid UTF-8 for text that comes from outside (file names, certificate fields, error texts,
// adapter and host names) before it goes into a message: a malformed sequence becomes U+FFFD,
// one per maximal subpart, as the Unicode standard recommends, and the bytes after it are kept.
//
// Thread-safety: pure functions.
#ifndef COMMON_INCLUDE_KORVOTEXT_VALID_UTF8_H_
#define COMMON_INCLUDE_KORVOTEXT_VALID_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korvotext {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The scalar value at *pos, which moves past it; U+FFFD for a malformed sequence, and *pos then
// moves past its maximal subpart only. REQUIRES: *pos < text.size().
inline char32_t DecodeUtf8(std::string_view text, size_t* pos) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte((*pos)++);
  if (lead < 0x80) return lead;
  size_t more;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacementCharacter;
  }
  for (; more > 0; --more, low = 0x80, high = 0xBF) {
    if (*pos >= text.size() || byte(*pos) < low || byte(*pos) > high) {
      return kReplacementCharacter;
    }
    value = (value << 6) | (byte((*pos)++) & 0x3F);
  }
  return value;
}

inline bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t start = pos;
    const bool replaced = DecodeUtf8(text, &pos) == kReplacementCharacter;
    if (replaced && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

inline void AppendUtf8(char32_t value, std::string* out) {
  if (value < 0x80) {
    out->push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (value >> 6)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (value >> 12)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (value >> 18)));
    out->push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

// `text` itself when it is valid UTF-8, else with each malformed subpart replaced by U+FFFD.
inline std::string ValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t pos = 0; pos < text.size();) AppendUtf8(DecodeUtf8(text, &pos), &out);
  return out;
}

}  // namespace korvotext

#endif  // COMMON_INCLUDE_KORVOTEXT_VALID_UTF8_H_

#include "ruv/cstring.h"

#include <cstdint>

namespace ruv_str_convert {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one scalar value at `in[*pos]` and advances past it; a malformed sequence yields
// U+FFFD and advances past its maximal valid prefix (at least one byte).
char32_t DecodeOne(std::string_view in, size_t* pos) {
  const auto lead = static_cast<unsigned char>(in[*pos]);
  ++*pos;
  if (lead < 0x80) return lead;
  int extra;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return kReplacement;
  }
  for (int i = 0; i < extra; ++i) {
    if (*pos >= in.size()) return kReplacement;
    const auto c = static_cast<unsigned char>(in[*pos]);
    if (!IsContinuation(c) || (i == 0 && (c < lo || c > hi))) return kReplacement;
    value = (value << 6) | (c & 0x3F);
    ++*pos;
  }
  return value;
}

void EncodeOne(char32_t c, std::string* out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

Ruv::CStringW Utf8ToWide(std::string_view utf8) {
  static_assert(sizeof(wchar_t) == 4, "wide strings hold one scalar value per element");
  Ruv::CStringW out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) out.push_back(static_cast<wchar_t>(DecodeOne(utf8, &pos)));
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) EncodeOne(static_cast<char32_t>(static_cast<uint32_t>(c)), &out);
  return out;
}

}  // namespace ruv_str_convert

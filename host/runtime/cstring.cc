#include "ruv/cstring.h"

#include <cstdint>

#include "korvotext/valid_utf8.h"

namespace ruv_str_convert {
namespace {

constexpr char32_t kReplacement = korvotext::kReplacementCharacter;

// The scalar value a wide element stands for; U+FFFD for surrogates and values past U+10FFFF.
char32_t ToScalar(wchar_t w) {
  const auto c = static_cast<char32_t>(static_cast<uint32_t>(w));
  return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c;
}

// Bytes of the UTF-8 form of ToScalar(w), without branches (U+FFFD takes 3, like every
// other value from U+0800 up to U+FFFF).
size_t EncodedSize(wchar_t w) {
  const auto c = static_cast<uint32_t>(w);
  return 1 + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes the UTF-8 form of the scalar value `c` at `out`; returns the end of what it wrote.
char* EncodeOne(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

// Both directions size the result once, write through a pointer and copy runs of ASCII in a
// tight loop: page texts reach hundreds of KiB, and a per-character append costs more than
// the JSON reader does.
Ruv::CStringW Utf8ToWide(std::string_view utf8) {
  static_assert(sizeof(wchar_t) == 4, "wide strings hold one scalar value per element");
  Ruv::CStringW out(utf8.size(), L'\0');  // never more scalar values than bytes
  wchar_t* write = out.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  size_t pos = 0;
  while (pos < size) {
    for (;
         pos + 4 <= size && (bytes[pos] | bytes[pos + 1] | bytes[pos + 2] | bytes[pos + 3]) < 0x80;
         pos += 4, write += 4) {
      write[0] = bytes[pos], write[1] = bytes[pos + 1];
      write[2] = bytes[pos + 2], write[3] = bytes[pos + 3];
    }
    while (pos < size && bytes[pos] < 0x80) *write++ = static_cast<wchar_t>(bytes[pos++]);
    if (pos < size) *write++ = static_cast<wchar_t>(korvotext::DecodeUtf8(utf8, &pos));
  }
  out.resize(static_cast<size_t>(write - out.data()));
  return out;
}

std::string WideToUtf8(std::wstring_view wide) {
  const auto* read = reinterpret_cast<const uint32_t*>(wide.data());
  const uint32_t* const end = read + wide.size();
  size_t size = wide.size();
  for (const uint32_t* c = read; c != end; ++c) {
    if (*c >= 0x80) size += EncodedSize(static_cast<wchar_t>(*c)) - 1;
  }
  std::string out(size, '\0');
  char* write = out.data();
  while (read != end) {
    for (; end - read >= 4 && (read[0] | read[1] | read[2] | read[3]) < 0x80;
         read += 4, write += 4) {
      write[0] = static_cast<char>(read[0]), write[1] = static_cast<char>(read[1]);
      write[2] = static_cast<char>(read[2]), write[3] = static_cast<char>(read[3]);
    }
    while (read != end && *read < 0x80) *write++ = static_cast<char>(*read++);
    if (read != end) write = EncodeOne(ToScalar(static_cast<wchar_t>(*read++)), write);
  }
  return out;
}

}  // namespace ruv_str_convert

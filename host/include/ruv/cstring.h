// Ruv::CStringT: the host's narrow and wide strings, and exact UTF-8 conversions between them.
//
// Wide strings are 32-bit wchar_t here, so every Unicode scalar value is one element and the
// conversions are lossless for valid text. Malformed input (bad UTF-8 sequences, surrogates or
// values above U+10FFFF in a wide string) becomes U+FFFD, one per maximal bad subpart.
//
// Thread-safety: plain values; the free functions are safe from any thread.
#ifndef HOST_INCLUDE_RUV_CSTRING_H_
#define HOST_INCLUDE_RUV_CSTRING_H_

#include <string>
#include <string_view>

namespace Ruv {

template <typename CharT>
class CStringT : public std::basic_string<CharT> {
 public:
  using std::basic_string<CharT>::basic_string;
  CStringT() = default;
  CStringT(const std::basic_string<CharT>& s) : std::basic_string<CharT>(s) {}        // NOLINT
  CStringT(std::basic_string<CharT>&& s) : std::basic_string<CharT>(std::move(s)) {}  // NOLINT

  bool IsEmpty() const { return this->empty(); }
  int GetLength() const { return static_cast<int>(this->size()); }
  const CharT* GetString() const { return this->c_str(); }
};

using CStringA = CStringT<char>;
using CStringW = CStringT<wchar_t>;

}  // namespace Ruv

namespace ruv_str_convert {

// UTF-8 (code page 65001) to wide.
Ruv::CStringW Utf8ToWide(std::string_view utf8);
// Wide to UTF-8.
std::string WideToUtf8(std::wstring_view wide);

}  // namespace ruv_str_convert

#endif  // HOST_INCLUDE_RUV_CSTRING_H_

// Little-endian integers read from a byte view. The caller has checked that the bytes exist.
//
// Thread-safety: pure functions.
#ifndef APP_LITTLE_ENDIAN_H_
#define APP_LITTLE_ENDIAN_H_

#include <cstdint>
#include <string_view>

namespace korvo_diag {

inline uint64_t LoadLe(std::string_view bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}
inline uint16_t LoadLe16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(LoadLe(bytes, at, 2));
}
inline uint32_t LoadLe32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(LoadLe(bytes, at, 4));
}
inline uint64_t LoadLe64(std::string_view bytes, size_t at) { return LoadLe(bytes, at, 8); }

}  // namespace korvo_diag

#endif  // APP_LITTLE_ENDIAN_H_

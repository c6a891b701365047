// Fnv1aHash: the module's one hasher for its hash maps, 64-bit FNV-1a over the key's bytes
// (the bytes of a string, or the little-endian bytes of an integer).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_FNV1A_HASH_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_FNV1A_HASH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace diagnostic {

constexpr uint64_t Fnv1a64(const unsigned char* bytes, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

struct Fnv1aHash {
  size_t operator()(std::string_view key) const {
    return static_cast<size_t>(
        Fnv1a64(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  }

  template <typename Int, typename = std::enable_if_t<std::is_integral_v<Int>>>
  size_t operator()(Int key) const {
    unsigned char bytes[sizeof(Int)];
    for (size_t i = 0; i < sizeof(Int); ++i) {
      bytes[i] = static_cast<unsigned char>(static_cast<std::make_unsigned_t<Int>>(key) >> (8 * i));
    }
    return static_cast<size_t>(Fnv1a64(bytes, sizeof(Int)));
  }
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_FNV1A_HASH_H_

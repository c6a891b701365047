// FindElfSection: the bytes of one named section of a 64-bit little-endian ELF file held in
// memory, the way the host finds the page archive inside the module library. Every offset and
// size read from the file is checked against the image before it is used.
//
// Thread-safety: a pure function.
#ifndef APP_ELF_SECTION_H_
#define APP_ELF_SECTION_H_

#include <optional>
#include <string>
#include <string_view>

namespace korvo_diag {

// A view into `image`, or nothing with the reason in *error (when error is not null).
std::optional<std::string_view> FindElfSection(std::string_view image, std::string_view name,
                                               std::string* error);

}  // namespace korvo_diag

#endif  // APP_ELF_SECTION_H_

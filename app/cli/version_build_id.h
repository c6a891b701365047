// The GNU build id of an ELF file: the note the linker writes into ".note.gnu.build-id", which
// names one build of a library exactly, whatever its file name or version says.
//
// Thread-safety: pure functions; ReadElfBuildId only reads the file.
#ifndef APP_VERSION_BUILD_ID_H_
#define APP_VERSION_BUILD_ID_H_

#include <optional>
#include <string>
#include <string_view>

namespace korvo_diag {

// The build id in lower-case hex from the bytes of a note section, or nothing with the reason
// in *error. Every size in the notes is checked against `notes` before it is used.
std::optional<std::string> ParseGnuBuildIdNote(std::string_view notes, std::string* error);

// The build id of the ELF file at `path`, or nothing with the reason in *error.
std::optional<std::string> ReadElfBuildId(const std::string& path, std::string* error);

}  // namespace korvo_diag

#endif  // APP_VERSION_BUILD_ID_H_

// Reducing text from outside the module to one component of a file name, so that joined to a
// folder it names a file in that folder and nowhere else.
//
// Thread-safety: any thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_SAFE_FILE_NAME_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_SAFE_FILE_NAME_H_

#include <cstddef>
#include <string>

namespace diagnostic {

inline constexpr size_t kMaxFileNamePartBytes = 96;

// `text` with every path separator, control character and character that file systems
// reserve (: * ? " < > |) replaced by "_", every dot of a run of two or more dots and a
// leading dot replaced by "_", and cut to kMaxFileNamePartBytes bytes at a UTF-8 character
// boundary. Ordinary names ("event-1.dat", "Müller 2") pass unchanged.
std::string SafeFileNamePart(const std::string& text);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_SAFE_FILE_NAME_H_

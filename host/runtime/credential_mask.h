// MaskCredentials: the one way a text that may carry a URL leaves the host or the module
// (libcurl's error text, results, log lines, stderr, exports). Every user-information part
// ("user:password@") of a URL in `text` becomes "***@", whatever the scheme, also without one;
// the rest of the text is kept as it is.
//
//   MaskCredentials("Unsupported proxy scheme for 'xttp://alice:pw@127.0.0.1:3128'")
//     == "Unsupported proxy scheme for 'xttp://***@127.0.0.1:3128'"
//
// Thread-safety: a pure function.
#ifndef HOST_RUNTIME_CREDENTIAL_MASK_H_
#define HOST_RUNTIME_CREDENTIAL_MASK_H_

#include <string>

namespace host {

std::string MaskCredentials(const std::string& text);

}  // namespace host

#endif  // HOST_RUNTIME_CREDENTIAL_MASK_H_

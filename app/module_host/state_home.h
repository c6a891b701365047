// The host's state folder: settings, policies and the log folder live there.
//
// Thread-safety: any thread (reads the environment).
#ifndef APP_STATE_HOME_H_
#define APP_STATE_HOME_H_

#include <string>

namespace korvo_diag {

// ${XDG_STATE_HOME:-$HOME/.local/state}/korvo-diag; empty when neither variable is usable.
std::string DefaultStateHome();
// Creates `path` (mode 0700) and its parents when missing; false, with the reason in *error,
// otherwise. An existing `path` that other users may enter is named on stderr.
bool CreateStateHome(const std::string& path, std::string* error);

}  // namespace korvo_diag

#endif  // APP_STATE_HOME_H_

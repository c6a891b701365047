/*
 * Picks the folder korvo-diag keeps its state in and creates it. The folder is
 * $XDG_STATE_HOME/korvo-diag, else $HOME/.local/state/korvo-diag.
 */
#include "host/state_home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace korvo_diag {
namespace {

// XDG base folders must be absolute; a relative one is ignored.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // Unset or relative values both come back empty.
  return value != nullptr && value[0] == '/' ? value : "";
}

}  // namespace

std::string DefaultStateHome() {
  std::string base = AbsoluteEnv("XDG_STATE_HOME");
  if (base.empty()) {
    const std::string user_home = AbsoluteEnv("HOME");
    // The empty result makes CreateStateHome report that no home folder is known.
    if (user_home.empty()) return {};
    base = user_home + "/.local/state";
  }
  return base + "/korvo-diag";
}

bool CreateStateHome(const std::string& path, std::string* error) {
  if (path.empty()) {
    *error = "no home folder: set HOME or XDG_STATE_HOME, or pass --home";
    return false;
  }
  std::error_code code;
  std::filesystem::create_directories(path, code);
  // A folder that already exists is accepted. is_directory rejects a path that exists but is a
  // file.
  if (!code && std::filesystem::is_directory(path, code)) return true;
  *error = "cannot create " + path + (code ? ": " + code.message() : ": not a folder");
  return false;
}

}  // namespace korvo_diag

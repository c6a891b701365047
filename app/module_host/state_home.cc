#include "module_host/state_home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvo_diag {
namespace {

// XDG base folders must be absolute; a relative one is ignored.
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

}  // namespace

std::string DefaultStateHome() {
  std::string base = AbsoluteEnv("XDG_STATE_HOME");
  if (base.empty()) {
    const std::string user_home = AbsoluteEnv("HOME");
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
  const std::filesystem::path home(path);
  if (home.has_parent_path()) std::filesystem::create_directories(home.parent_path(), code);
  // Made private from the start, whatever the umask: the home holds the user's logs.
  if (code) {
    *error = "cannot create " + path + ": " + code.message();
    return false;
  }
  if (mkdir(path.c_str(), 0700) == 0) {
    chmod(path.c_str(), 0700);
  } else if (errno != EEXIST) {
    *error = "cannot create " + path + ": " + strerror(errno);
    return false;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "cannot create " + path + ": not a folder";
    return false;
  }
  if ((info.st_mode & 077) != 0) {
    fprintf(stderr,
            "korvo-diag: the home %s is open to other users (mode %03o); it is left as it is, "
            "the files written into it are private\n",
            path.c_str(), static_cast<unsigned>(info.st_mode & 0777));
  }
  return true;
}

}  // namespace korvo_diag

// The versions of the libraries korvo-diag runs with, as the loaded libraries report them (a
// shared library may be newer than the headers the program was built with). Boost is used as
// headers only, so its version is the one built in.
//
// Thread-safety: any thread.
#ifndef APP_VERSION_LIBRARIES_H_
#define APP_VERSION_LIBRARIES_H_

#include <string>
#include <vector>

namespace korvo_diag {

struct LibraryVersion {
  std::string name;     // "libcurl"
  std::string version;  // "7.88.1 (OpenSSL/3.0.11)"
};

// libcurl, OpenSSL, c-ares, jsoncpp and Boost, in that order.
std::vector<LibraryVersion> RuntimeLibraryVersions();

// The version in the real file name of a shared library, "libjsoncpp.so.1.9.5" -> "1.9.5";
// empty when the name carries none after ".so.".
std::string VersionInLibraryFileName(const std::string& file_name);

}  // namespace korvo_diag

#endif  // APP_VERSION_LIBRARIES_H_

/*
 * Collects the version strings of the libraries in use at run time. libcurl, OpenSSL and c-ares
 * are asked through their own version calls. jsoncpp's version is read from the file name of its
 * loaded shared library, found by walking the loaded objects, and Boost's comes from its header
 * macro.
 */
#include "cli/version_libraries.h"

#include <ares.h>
#include <curl/curl.h>
#include <json/version.h>
#include <link.h>
#include <openssl/crypto.h>

#include <boost/version.hpp>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace korvo_diag {
namespace {

std::string CurlVersion() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->version == nullptr) return "unknown";
  std::string version = info->version;
  // The TLS library curl reports is appended in parentheses.
  if (info->ssl_version != nullptr) version += std::string(" (") + info->ssl_version + ")";
  return version;
}

struct LoadedSearch {
  std::string_view prefix;  // "libjsoncpp.so"
  std::string path;         // the loaded file that starts with it
};

// Callback for dl_iterate_phdr. It compares the part of the name after the last slash with the
// prefix; returning 1 stops the walk at the first match and 0 moves on to the next object. An
// object with no name gives an empty base, which matches no non-empty prefix.
int FindLoaded(struct dl_phdr_info* info, size_t /*size*/, void* data) {
  auto* search = static_cast<LoadedSearch*>(data);
  const std::string_view path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (base.substr(0, search->prefix.size()) != search->prefix) return 0;
  search->path = std::string(path);
  return 1;
}

// jsoncpp has no call that says its version: the loaded file's real name does.
std::string JsoncppVersion() {
  LoadedSearch search{"libjsoncpp.so", {}};
  dl_iterate_phdr(FindLoaded, &search);
  char real[PATH_MAX];
  // realpath follows symbolic links to the file actually loaded, whose name carries the version.
  // If realpath fails, or the name has no version, the header version is reported instead and
  // marked as such.
  if (!search.path.empty() && realpath(search.path.c_str(), real) != nullptr) {
    const std::string_view file = real;
    const std::string version =
        VersionInLibraryFileName(std::string(file.substr(file.rfind('/') + 1)));
    if (!version.empty()) return version;
  }
  return JSONCPP_VERSION_STRING " (the headers built with)";
}

// BOOST_VERSION packs major*100000 + minor*100 + patch, so 108300 gives "1.83.0".
std::string BoostVersion() {
  return std::to_string(BOOST_VERSION / 100000) + "." + std::to_string(BOOST_VERSION / 100 % 1000) +
         "." + std::to_string(BOOST_VERSION % 100) + " (headers, built in)";
}

}  // namespace

std::string VersionInLibraryFileName(const std::string& file_name) {
  // find takes the first ".so.", so everything after it is returned, however many dots follow.
  const size_t so = file_name.find(".so.");
  if (so == std::string::npos) return {};
  return file_name.substr(so + 4);
}

std::vector<LibraryVersion> RuntimeLibraryVersions() {
  return {
      {"libcurl", CurlVersion()},        {"OpenSSL", OpenSSL_version(OPENSSL_VERSION_STRING)},
      {"c-ares", ares_version(nullptr)}, {"jsoncpp", JsoncppVersion()},
      {"Boost", BoostVersion()},
  };
}

}  // namespace korvo_diag

/*
 * Collects the CA locations for TLS checks and loads them into an OpenSSL X509_STORE.
 * FromEnvironment builds on SystemPlus: OpenSSL's compiled-in file and folder, plus the locations
 * named by the variables OpenSSL itself reads. AddTo loads the system locations only when
 * readable, then hands over to AddExtrasTo, where a failed extra location makes the whole call
 * fail.
 */
#include "http/trust_store.h"

#include <openssl/x509_vfy.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

namespace host::linux_host {
namespace {

std::string Environment(const char* name) {
  // An unset variable becomes "", which every later step treats as "no extra location".
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// An empty path is never readable, so a missing system location is skipped rather than loaded.
bool Readable(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }

}  // namespace

TrustStore TrustStore::FromEnvironment() {
  TrustStore trust = SystemPlus(Environment(X509_get_default_cert_file_env()));
  trust.extra_dir = Environment(X509_get_default_cert_dir_env());
  return trust;
}

TrustStore TrustStore::SystemPlus(std::string extra_file) {
  TrustStore trust;
  // The compiled-in locations: the environment adds to them here, it does not replace them.
  trust.system_file = X509_get_default_cert_file();
  trust.system_dir = X509_get_default_cert_dir();
  trust.extra_file = std::move(extra_file);
  return trust;
}

bool TrustStore::AddTo(X509_STORE* store, std::string* error) const {
  if (store == nullptr) return false;
  // The results of the system loads are not checked; only the extra locations decide what AddTo
  // returns.
  if (Readable(system_file)) X509_STORE_load_file(store, system_file.c_str());
  if (Readable(system_dir)) X509_STORE_load_path(store, system_dir.c_str());
  return AddExtrasTo(store, error);
}

bool TrustStore::AddExtrasTo(X509_STORE* store, std::string* error) const {
  if (store == nullptr) return false;
  // Stops at the first extra location that fails, so a bad file also leaves the folder unloaded;
  // the message names the variable it came from.
  if (!extra_file.empty() && X509_STORE_load_file(store, extra_file.c_str()) != 1) {
    if (error != nullptr) *error = "SSL_CERT_FILE " + extra_file + " cannot be read";
    return false;
  }
  if (!extra_dir.empty() && X509_STORE_load_path(store, extra_dir.c_str()) != 1) {
    if (error != nullptr) *error = "SSL_CERT_DIR " + extra_dir + " cannot be read";
    return false;
  }
  return true;
}

}  // namespace host::linux_host

// TrustStore: the CAs that every TLS check of the host trusts (HTTP visits, certificate checks,
// phone test): the system's store (OpenSSL's default file and folder), plus the file named by
// SSL_CERT_FILE and the hashed folder named by SSL_CERT_DIR when they are set.
//
//   TrustStore trust = TrustStore::FromEnvironment();
//   trust.AddTo(SSL_CTX_get_cert_store(ctx));
//
// Thread-safety: a value; AddTo from any thread.
#ifndef HOST_LINUX_HTTP_TRUST_STORE_H_
#define HOST_LINUX_HTTP_TRUST_STORE_H_

#include <openssl/x509.h>

#include <string>

namespace host::linux_host {

struct TrustStore {
  std::string system_file;
  std::string system_dir;
  std::string extra_file;  // may be empty
  std::string extra_dir;   // may be empty

  // The system's store with SSL_CERT_FILE and SSL_CERT_DIR of this process.
  static TrustStore FromEnvironment();
  // The system's store plus one PEM bundle.
  static TrustStore SystemPlus(std::string extra_file);

  // Adds every location to `store`; false (and the reason in `error`) when an extra location
  // cannot be read. The system's locations may be missing on a bare machine.
  bool AddTo(X509_STORE* store, std::string* error = nullptr) const;
  // Only the extra locations, for a store that already holds the system's.
  bool AddExtrasTo(X509_STORE* store, std::string* error = nullptr) const;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_HTTP_TRUST_STORE_H_

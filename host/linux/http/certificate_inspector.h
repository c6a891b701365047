// CertificateInspector: describes the certificate chain a TLS server presented, whether or not
// it verifies, the way a person checking a server's certificate reads it:
//
//   "cert_info": {"Subject", "Issuer" (RFC 2253 one-line names), "Serial Number" (upper-case
//                 hex), "Not Before", "Not After" (ISO 8601 UTC), "Signature Algorithm",
//                 "Public Key" ("RSA 2048"), "DNS Names" (the subject alternative DNS names
//                 and IP addresses, ", "-joined), "Request Host", "FingerPrint",
//                 "CA FingerPrint" (SHA-256 of the DER of the leaf and of its issuer, taken
//                 from the chain verification built, so from the trust store when the server
//                 sent only its leaf; "" when no issuer is found; "AB:CD:..."), "Verified",
//                 "Verify Error", "Chain Length" (presented certificates)}
//   "cert_pem":  the leaf in PEM.
//
// "Verified" holds when the chain verifies against the trust store (the engine's TrustStore)
// and the leaf names the host.
//
// Thread-safety: any thread; it keeps no state beyond its trust store.
#ifndef HOST_LINUX_CERTIFICATE_INSPECTOR_H_
#define HOST_LINUX_CERTIFICATE_INSPECTOR_H_

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "http/trust_store.h"

namespace host::linux_host {

class CertificateInspector {
 public:
  explicit CertificateInspector(TrustStore trust) : trust_(std::move(trust)) {}

  // Adds "cert_info" and "cert_pem" to `result` for `chain_pem` (leaf first) presented by
  // `host`; false (and `result` untouched) when the chain is empty or not PEM.
  bool Describe(const std::vector<std::string>& chain_pem, const std::string& host,
                Json::Value* result) const;

 private:
  const TrustStore trust_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_CERTIFICATE_INSPECTOR_H_

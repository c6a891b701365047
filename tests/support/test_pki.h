// TestPki: certificates made at test time with OpenSSL's API, never read from elsewhere: a CA,
// leaves it signs, self-signed ones, with subject alternative DNS names and IP addresses and chosen
// validity.
// Also what OpenSSL itself says of a certificate (fingerprint, serial, names), to compare with.
#ifndef TESTS_HOST_TEST_PKI_H_
#define TESTS_HOST_TEST_PKI_H_

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace host::linux_host {

struct PkiFree {
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// A certificate with its private key.
struct TestIdentity {
  std::unique_ptr<EVP_PKEY, PkiFree> key;
  std::unique_ptr<X509, PkiFree> cert;
};

struct CertProfile {
  std::string common_name;
  std::vector<std::string> dns_names;
  bool is_ca = false;
  long serial = 1;
  long valid_from_days = -1;  // relative to now
  long valid_until_days = 30;
  std::vector<std::string> ip_addresses = {};  // subject alternative IP addresses, after names
};

inline std::string BioString(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// Signed by `issuer`, or self-signed when it is null.
inline TestIdentity MakeIdentity(const CertProfile& profile, const TestIdentity* issuer = nullptr) {
  TestIdentity identity;
  identity.key.reset(EVP_EC_gen("P-256"));
  identity.cert.reset(X509_new());
  X509* cert = identity.cert.get();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), profile.serial);
  X509_gmtime_adj(X509_getm_notBefore(cert), profile.valid_from_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert), profile.valid_until_days * 86400);
  X509_set_pubkey(cert, identity.key.get());
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Korvo Test"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(profile.common_name.c_str()),
                             -1, -1, 0);
  X509* issuer_cert = issuer != nullptr ? issuer->cert.get() : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer_cert, cert, nullptr, nullptr, 0);
  auto add = [&](int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  };
  add(NID_basic_constraints, profile.is_ca ? "critical,CA:TRUE" : "CA:FALSE");
  if (profile.is_ca) add(NID_key_usage, "critical,keyCertSign,cRLSign");
  std::string sans;
  for (const std::string& dns : profile.dns_names) sans += (sans.empty() ? "DNS:" : ",DNS:") + dns;
  for (const std::string& ip : profile.ip_addresses) sans += (sans.empty() ? "IP:" : ",IP:") + ip;
  if (!sans.empty()) add(NID_subject_alt_name, sans);
  X509_sign(cert, issuer != nullptr ? issuer->key.get() : identity.key.get(), EVP_sha256());
  return identity;
}

inline std::string PemOf(X509* cert) {
  std::unique_ptr<BIO, PkiFree> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return BioString(bio.get());
}

inline std::string FingerprintOf(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha256(), digest, &length);
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof(pair), "%s%02X", i == 0 ? "" : ":", digest[i]);
    text += pair;
  }
  return text;
}

inline std::string NameOf(const X509_NAME* name) {
  std::unique_ptr<BIO, PkiFree> bio(BIO_new(BIO_s_mem()));
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
  return BioString(bio.get());
}

}  // namespace host::linux_host

#endif  // TESTS_HOST_TEST_PKI_H_

#include "http/certificate_inspector.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>

namespace host::linux_host {
namespace {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// Holds the certificates without owning them.
struct StackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using StackPtr = std::unique_ptr<STACK_OF(X509), StackFree>;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

X509Ptr ReadPem(const std::string& pem) {
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio == nullptr) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

std::string WritePem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (bio == nullptr || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  return BioText(bio.get());
}

std::string NameText(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (bio == nullptr || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return {};
  return BioText(bio.get());
}

std::string SerialText(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (bio == nullptr || i2a_ASN1_INTEGER(bio.get(), X509_get0_serialNumber(cert)) < 0) return {};
  return BioText(bio.get());
}

std::string TimeText(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return {};
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string Sha256Fingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return {};
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof(pair), i == 0 ? "%02X" : ":%02X", digest[i]);
    text += pair;
  }
  return text;
}

std::string PublicKeyText(X509* cert) {
  const EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr) return {};
  const char* type = EVP_PKEY_get0_type_name(key);
  return std::string(type != nullptr ? type : "unknown") + " " +
         std::to_string(EVP_PKEY_get_bits(key));
}

// An address of a subject alternative name as inet_ntop writes it; "" for a malformed one.
std::string AddressText(const ASN1_OCTET_STRING* address) {
  const int length = ASN1_STRING_length(address);
  const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : AF_UNSPEC;
  char text[INET6_ADDRSTRLEN] = {};
  if (family == AF_UNSPEC ||
      inet_ntop(family, ASN1_STRING_get0_data(address), text, sizeof(text)) == nullptr) {
    return {};
  }
  return text;
}

// The DNS names and IP addresses among the subject alternative names, in the certificate's order.
std::string SubjectAltNames(X509* cert) {
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  std::string text;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    std::string item;
    if (name->type == GEN_DNS) {
      item.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                  static_cast<size_t>(ASN1_STRING_length(name->d.dNSName)));
    } else if (name->type == GEN_IPADD) {
      item = AddressText(name->d.iPAddress);
    }
    if (item.empty()) continue;
    if (!text.empty()) text += ", ";
    text += item;
  }
  GENERAL_NAMES_free(names);
  return text;
}

struct Verification {
  std::string error;  // "" when the chain verifies and the leaf names the host
  X509Ptr issuer;     // the certificate that signed the leaf, null when none was found
};

X509Ptr Shared(X509* cert) {
  X509_up_ref(cert);
  return X509Ptr(cert);
}

// The leaf's issuer: the second link of the chain verification `built` (from the presented
// certificates or the trust store; may be null), else a presented certificate that issued the
// leaf, else the leaf itself when it is self-issued.
X509Ptr IssuerOf(X509* leaf, STACK_OF(X509) * built, STACK_OF(X509) * presented) {
  if (sk_X509_num(built) > 1) return Shared(sk_X509_value(built, 1));
  for (int i = 1; i < sk_X509_num(presented); ++i) {
    X509* candidate = sk_X509_value(presented, i);
    if (X509_check_issued(candidate, leaf) == X509_V_OK) return Shared(candidate);
  }
  if (X509_check_issued(leaf, leaf) == X509_V_OK) return Shared(leaf);
  return nullptr;
}

// Verifies against the extra locations only (`extras_only`) or the whole store.
Verification VerifyAgainst(X509* leaf, STACK_OF(X509) * presented, const std::string& host,
                           const TrustStore& trust, bool extras_only) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  Verification verification;
  verification.issuer = IssuerOf(leaf, nullptr, presented);
  if (store == nullptr || context == nullptr) {
    verification.error = "out of memory";
    return verification;
  }
  const bool loaded = extras_only ? trust.AddExtrasTo(store.get(), &verification.error)
                                  : trust.AddTo(store.get(), &verification.error);
  if (!loaded) return verification;
  if (X509_STORE_CTX_init(context.get(), store.get(), leaf, presented) != 1) {
    verification.error = "verification cannot start";
    return verification;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  const bool bracketed = host.size() > 2 && host.front() == '[' && host.back() == ']';
  const std::string address = bracketed ? host.substr(1, host.size() - 2) : host;
  if (X509_VERIFY_PARAM_set1_ip_asc(param, address.c_str()) != 1) {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
  if (X509_verify_cert(context.get()) != 1) {
    verification.error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
  }
  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(context.get());
  if (sk_X509_num(built) > 1) verification.issuer = IssuerOf(leaf, built, presented);
  return verification;
}

// A chain the extra CAs alone verify needs no reading of the system's whole bundle; more
// anchors cannot make it fail.
Verification Verify(X509* leaf, STACK_OF(X509) * presented, const std::string& host,
                    const TrustStore& trust) {
  if (!trust.extra_file.empty() || !trust.extra_dir.empty()) {
    Verification extras = VerifyAgainst(leaf, presented, host, trust, true);
    if (extras.error.empty()) return extras;
  }
  return VerifyAgainst(leaf, presented, host, trust, false);
}

}  // namespace

bool CertificateInspector::Describe(const std::vector<std::string>& chain_pem,
                                    const std::string& host, Json::Value* result) const {
  std::vector<X509Ptr> chain;
  for (const std::string& pem : chain_pem) {
    X509Ptr cert = ReadPem(pem);
    if (cert == nullptr) return false;
    chain.push_back(std::move(cert));
  }
  if (chain.empty()) return false;
  X509* leaf = chain.front().get();
  StackPtr presented(sk_X509_new_null());
  if (presented == nullptr) return false;
  for (const X509Ptr& cert : chain) sk_X509_push(presented.get(), cert.get());

  Json::Value info(Json::objectValue);
  info["Subject"] = NameText(X509_get_subject_name(leaf));
  info["Issuer"] = NameText(X509_get_issuer_name(leaf));
  info["Serial Number"] = SerialText(leaf);
  info["Not Before"] = TimeText(X509_get0_notBefore(leaf));
  info["Not After"] = TimeText(X509_get0_notAfter(leaf));
  const char* signature = OBJ_nid2ln(X509_get_signature_nid(leaf));
  info["Signature Algorithm"] = signature != nullptr ? signature : "";
  info["Public Key"] = PublicKeyText(leaf);
  info["DNS Names"] = SubjectAltNames(leaf);
  info["Request Host"] = host;
  info["FingerPrint"] = Sha256Fingerprint(leaf);
  const Verification verification = Verify(leaf, presented.get(), host, trust_);
  info["CA FingerPrint"] =
      verification.issuer != nullptr ? Sha256Fingerprint(verification.issuer.get()) : "";
  info["Verified"] = verification.error.empty();
  info["Verify Error"] = verification.error;
  info["Chain Length"] = static_cast<Json::UInt>(chain.size());
  (*result)["cert_info"] = std::move(info);
  (*result)["cert_pem"] = WritePem(leaf);
  return true;
}

}  // namespace host::linux_host

// CertViewerInfo: the record the page host's certificate viewer opens with, filled from the
// certificate test's fields.
//
// The page host takes the record as one text: a compact JSON array of its fields in record
// order (twelve strings, the integer, four strings).
//
// Thread-safety: a plain value.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_CERT_VIEWER_INFO_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_CERT_VIEWER_INFO_H_

#include <cstdint>
#include <string>

#include "ruv/cstring.h"

namespace diagnostic {

struct CertViewerInfo {
  std::string subject;
  std::string subjectOrgName;
  std::string serialNumber;
  std::string issuer;
  std::string issuerOrgName;
  std::string validFrom;
  std::string validTo;
  std::string fingerPrint;
  std::string caFingerPrint;
  std::string requestHost;
  std::string error;
  std::string dnsNames;
  int32_t reserved = 0;
  std::string extra1;
  std::string extra2;
  std::string extra3;
  std::string extra4;

  Ruv::CStringW ToText() const;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_CERT_VIEWER_INFO_H_

// "ShowCertViewer": a certificate the page checked, shown in the host's certificate viewer.
#include <string>
#include <utility>

#include "cert_viewer_info.h"
#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "messages/command_bodies.h"
#include "page_outlet.h"

namespace diagnostic {
namespace {

// Fills the viewer record from the request, checking the fields in the request's order;
// false with the key of the first empty field.
bool FillCertViewerInfo(const ShowCertInfo& cert, CertViewerInfo* record, const char** empty) {
  // Each row holds the key name used in the log, the request field and the record field it fills.
  // The row order decides which empty field gets reported when several are empty.
  const std::pair<const char*, std::pair<const std::string*, std::string*>> fields[] = {
      {"FingerPrint", {&cert.FingerPrint, &record->fingerPrint}},
      {"SN", {&cert.SN, &record->serialNumber}},
      {"Subject", {&cert.Subject, &record->subject}},
      {"Issuer", {&cert.Issuer, &record->issuer}},
      {"CA_FingerPrint", {&cert.CA_FingerPrint, &record->caFingerPrint}},
      {"DNS_Names", {&cert.DNS_Names, &record->dnsNames}},
      {"Request_Host", {&cert.Request_Host, &record->requestHost}},
      {"Error", {&cert.Error, &record->error}},
      {"SubjectOrgName", {&cert.SubjectOrgName, &record->subjectOrgName}},
      {"IssuerOrgName", {&cert.IssuerOrgName, &record->issuerOrgName}},
      {"ValidStart", {&cert.ValidStart, &record->validFrom}},
      {"ValidExpiry", {&cert.ValidExpiry, &record->validTo}},
  };
  // Fields are copied as the loop goes, so a failure leaves the record partly filled; the caller
  // then discards it.
  for (const auto& [key, field] : fields) {
    if (field.first->empty()) {
      *empty = key;
      return false;
    }
    *field.second = *field.first;
  }
  return true;
}

}  // namespace

ResultCode HandleShowCertViewer(CommandContext& ctx, const WebMsgHeaderPtr& /*message*/,
                                ShowCertInfo& info) {
  CertViewerInfo record;
  const char* empty_key = "";
  // All twelve fields must be non-empty. For example, a non-empty FingerPrint with an empty SN
  // logs "SN" and returns CERT_INFO_INVALID without opening the viewer.
  if (!FillCertViewerInfo(info, &record, &empty_key)) {
    DIAG_LOG(kLogError) << " Cert info invalid " << empty_key;
    return RESULT_DIAGNOSTIC_CERT_INFO_INVALID;
  }
  // The record is turned into text by ToText and handed to the page's viewer.
  if (!ctx.outlet.page()->ShowCertViewer(record.ToText())) {
    DIAG_LOG(kLogError) << " ShowCertViewer failed";
    return RESULT_DIAGNOSTIC_SHOW_CERT_VIEWER_FAILED;
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic

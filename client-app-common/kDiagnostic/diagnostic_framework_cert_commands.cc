// The certificate commands: the host's certificate viewer, and export of the PEM text.
#include <string>
#include <utility>

#include "call_too_frequently_guard.h"
#include "cert_viewer_info.h"
#include "command_prologue.h"
#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "log_folder.h"
#include "messages/command_bodies.h"
#include "ruv/file.h"

namespace diagnostic {
namespace {

// Checked inclusively: a PEM of 5119 bytes is exported, one of 5120 is refused.
constexpr size_t kMaxPemSize = 5119;

// Fills the viewer record from the request, checking the fields in the request's order;
// false with the key of the first empty field.
bool FillCertViewerInfo(const ShowCertInfo& cert, CertViewerInfo* record, const char** empty) {
  // Each row names the key reported on failure, the request's field and the record's field it is
  // copied to. The row order decides which key is reported when several fields are empty.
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
  for (const auto& [key, field] : fields) {
    // Fields before the empty one are already copied; the caller drops the record on false.
    if (field.first->empty()) {
      *empty = key;
      return false;
    }
    *field.second = *field.first;
  }
  return true;
}

}  // namespace

// BeginCommand applies the "ShowCertViewer" throttle and requires the page. It returns null and
// sets code when the command may not run, and that code is returned unchanged.
uint32_t DiagnosticFramework::OnShowCertViewer(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<ShowCertInfo>(message, "ShowCertInfo", DIAG_LOG_SITE,
                                          {Throttle("ShowCertViewer"), PageNeed::kNeedsPage},
                                          diagnostic_page_, &code);
  if (info == nullptr) return code;
  CertViewerInfo record;
  const char* empty_key = "";
  if (!FillCertViewerInfo(*info, &record, &empty_key)) {
    DIAG_LOG(kLogError) << " Cert info invalid " << empty_key;
    return RESULT_DIAGNOSTIC_CERT_INFO_INVALID;
  }
  // The whole record is rendered as one text and shown by the page object; a false return maps to
  // its own result code.
  if (!diagnostic_page_->ShowCertViewer(record.ToText())) {
    DIAG_LOG(kLogError) << " ShowCertViewer failed";
    return RESULT_DIAGNOSTIC_SHOW_CERT_VIEWER_FAILED;
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

// The checks run in order: empty PEM, PEM size, file path, file creation, write, explorer. The
// first failure decides the result code.
uint32_t DiagnosticFramework::OnExportCert(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<DumpCertInfo>(message, "DumpCertInfo", DIAG_LOG_SITE,
                                          {Throttle("ExportCert"), PageNeed::kNeedsPage},
                                          diagnostic_page_, &code);
  if (info == nullptr) return code;
  const std::string& pem = info->cert_pem;
  if (pem.empty()) {
    DIAG_LOG(kLogError) << " Invalid "
                        << "cert_pem";
    return RESULT_DIAGNOSTIC_CERT_PEM_EMPTY;
  }
  if (pem.size() > kMaxPemSize) {
    DIAG_LOG(kLogError) << " Cert pem size too big";
    return RESULT_DIAGNOSTIC_CERT_PEM_TOO_BIG;
  }
  Ruv::CStringW path;
  // The file name is built from "cert", a timestamp and ".pem"; a path failure is returned as it
  // is.
  code = MakeTimestampedFilePath("cert", ".pem", &path, false, nullptr, nullptr);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  Ruv::CFile file;
  // Opened for writing and shared for reading; a creation failure reuses the log-file result code.
  if (!file.CreateAlways(path, Ruv::CFile::kWrite, Ruv::CFile::kShareRead)) {
    DIAG_LOG(kLogError) << " create pem file failed";
    return RESULT_DIAGNOSTIC_CREATE_LOG_FILE_FAILED;
  }
  // The page is not told about a failed write; the line keeps it visible in the log.
  if (!file.Write(pem.data(), pem.size()) || !file.Close()) {
    DIAG_LOG(kLogError) << " write pem file failed";
  }
  // The explorer is shown even after a failed write, and only its failure changes the reply.
  if (!ShowExplorer(path)) return RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED;
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic

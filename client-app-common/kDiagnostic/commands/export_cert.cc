// "ExportCert": a certificate's PEM text saved in the log folder, and the file shown.
#include <string>

#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "log_folder.h"
#include "messages/command_bodies.h"
#include "page_outlet.h"
#include "ruv/file.h"

namespace diagnostic {
namespace {

constexpr size_t kMaxPemSize = 5119;

}  // namespace

ResultCode HandleExportCert(CommandContext& ctx, const WebMsgHeaderPtr& /*message*/,
                            DumpCertInfo& info) {
  const std::string& pem = info.cert_pem;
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
  const ResultCode code = MakeTimestampedFilePath("cert", ".pem", &path, false, nullptr, nullptr);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  Ruv::CFile file;
  if (!file.CreateAlways(path, Ruv::CFile::kWrite, Ruv::CFile::kShareRead)) {
    DIAG_LOG(kLogError) << " create pem file failed";
    return RESULT_DIAGNOSTIC_CREATE_LOG_FILE_FAILED;
  }
  // The page is not told about a failed write; the line keeps it visible in the log.
  if (!file.Write(pem.data(), pem.size()) || !file.Close()) {
    DIAG_LOG(kLogError) << " write pem file failed";
  }
  if (!ctx.outlet.ShowExplorer(path)) return RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED;
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic

// "ExportDiagnosticsData": the page's collected results saved as a file in the log folder. The
// file is created here and written on the I/O runner, so the page thread never waits on disk;
// the file is shown once written.
#include <memory>
#include <new>
#include <string>

#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "korvotask/korvo_task.h"
#include "log_folder.h"
#include "messages/command_bodies.h"
#include "page_outlet.h"
#include "pt_services.h"
#include "ruv/file.h"

namespace diagnostic {
namespace {

constexpr char kExportTaskName[] = "export diagnostic data";

// Runs on the I/O runner and touches nothing but the file it was handed and the request.
void WriteExportFile(const std::shared_ptr<ExportDiagDataReq>& request) {
  std::shared_ptr<korvotask::AnyValue> data = GetCurrentTaskContext();
  std::shared_ptr<Ruv::CFile> file = data != nullptr ? data->Get<Ruv::CFile>() : nullptr;
  if (file == nullptr || request == nullptr) return;
  const std::string& text = request->json;
  // The page is never told how the write went; the line keeps a lost export visible.
  const bool written = file->Write(text.data(), text.size()) && file->Flush();
  const bool closed = file->Close();
  if (!written || !closed) DIAG_LOG(kLogError) << " write data file failed";
}

}  // namespace

ResultCode HandleExportDiagnosticsData(CommandContext& ctx, const WebMsgHeaderPtr& message,
                                       ExportDiagDataReq& /*info*/) {
  korvotask::IKMTManager* manager = GetKMTManager();
  if (ctx.outlet.page() == nullptr || manager == nullptr) {
    DIAG_LOG(kLogError) << " diagnostic_page_ is nullptr";
    return RESULT_DIAGNOSTIC_SUCCESS;
  }
  if (ctx.pt.app() != nullptr) ctx.pt.app()->PrepareDiagnosticExport();

  Ruv::CStringW path;
  Ruv::CStringW folder;
  std::string stamp;
  const ResultCode code =
      MakeTimestampedFilePath("diag_data", ".json", &path, true, &folder, &stamp);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  path = JoinPath(folder, ruv_str_convert::Utf8ToWide("diagnostic_data_" + stamp + ".json"));

  std::shared_ptr<Ruv::CFile> file(new (std::nothrow) Ruv::CFile());
  if (file == nullptr) {
    DIAG_LOG(kLogError) << " new data shared file failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  std::shared_ptr<korvotask::AnyValue> file_holder = korvotask::AnyValue::Make(file);
  if (file_holder == nullptr) {
    DIAG_LOG(kLogError) << " new data file failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  if (!file->CreateAlways(path, Ruv::CFile::kWrite, Ruv::CFile::kShareRead)) {
    DIAG_LOG(kLogError) << " create data file failed";
    return RESULT_DIAGNOSTIC_CREATE_LOG_FILE_FAILED;
  }

  std::shared_ptr<ExportDiagDataReq> request =
      std::dynamic_pointer_cast<ExportDiagDataReq>(message->body);
  std::shared_ptr<korvotask::ITask> task =
      CreateKorvoTask(korvotask::TaskAttr(kExportTaskName, {korvotask::kDiagnosticKey}),
                      [request] { WriteExportFile(request); });
  if (task == nullptr) {
    DIAG_LOG(kLogError) << " new task failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  task->SetTaskData(file_holder);
  task->SetCompletion([lifetime = ctx.lifetime, outlet = &ctx.outlet, path] {
    if (const auto alive = lifetime.lock()) outlet->ShowExplorer(path);
  });
  if (!manager->PostTaskToRunner(korvotask::kIoThreadRunner, task)) {
    DIAG_LOG(kLogError) << " post task failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic

#include "module_host/result_code_text.h"

#include "diagnostic_result_codes.h"

namespace korvo_diag {
namespace {

namespace d = diagnostic;

struct CodeText {
  d::ResultCode code;
  const char* text;
};

constexpr CodeText kCodeTexts[] = {
    {d::RESULT_DIAGNOSTIC_SUCCESS, "success"},
    {d::RESULT_DIAGNOSTIC_FUNCTIONNAME_NOT_EXIST, "functionName missing or not a string"},
    {d::RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY, "called too frequently"},
    {d::RESULT_DIAGNOSTIC_ALREADY_DIAGNOSING, "already diagnosing"},
    {d::RESULT_DIAGNOSTIC_NO_PROVIDER_AVAILABLE, "no provider for the task type"},
    {d::RESULT_DIAGNOSTIC_GET_LOGS_DIR_FAILED, "no log folder"},
    {d::RESULT_DIAGNOSTIC_DUMPMEMORYLOGTOFILE_FAILED, "memory log dump failed"},
    {d::RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED, "file explorer could not be shown"},
    {d::RESULT_DIAGNOSTIC_CREATE_LOG_FILE_FAILED, "file could not be created"},
    {d::RESULT_DIAGNOSTIC_CREATE_LOG_DIR_FAILED, "log folder could not be created"},
    {d::RESULT_DIAGNOSTIC_CERT_INFO_INVALID, "certificate field empty"},
    {d::RESULT_DIAGNOSTIC_SHOW_CERT_VIEWER_FAILED, "certificate viewer could not be shown"},
    {d::RESULT_DIAGNOSTIC_CERT_PEM_EMPTY, "certificate PEM empty"},
    {d::RESULT_DIAGNOSTIC_CERT_PEM_TOO_BIG, "certificate PEM too big"},
    {d::RESULT_DIAGNOSTIC_INVALID_OPERATION, "invalid operation"},
    {d::RESULT_DIAGNOSTIC_NO_VALID_KEY, "no valid key"},
    {d::RESULT_DIAGNOSTIC_TOO_MANY_KEYS, "too many keys"},
    {d::RESULT_DIAGNOSTIC_NOT_LOGIN, "not signed in"},
    {d::RESULT_DIAGNOSTIC_FEATURE_NOT_SUPPORT, "feature not supported"},
    {d::RESULT_DIAGNOSTIC_HTTP_ERROR, "HTTP error"},
    {d::RESULT_DIAGNOSTIC_OTHER_INSTANCE_RUNNING, "another instance is running"},
    {d::RESULT_DIAGNOSTIC_INVALID_PARAM, "invalid parameter"},
    // The module answers 106033 for every set-up step it could not take: a value the host
    // library refused ("consist_time" 0, a target it cannot probe), a host service missing or
    // failing. The refusal line adds the step from the module's log.
    {d::RESULT_DIAGNOSTIC_INTERNAL_ERROR, "internal error: a set-up step failed"},
    {d::RESULT_DIAGNOSTIC_UPDATE_POLICY_FAILED, "local data store not written"},
    {d::RESULT_DIAGNOSTIC_TASK_TIMEOUT, "task timed out"},
    {d::RESULT_DIAGNOSTIC_MULTIPING_NOTHING_RECEIVED, "nothing received"},
    {d::RESULT_DIAGNOSTIC_MULTIPING_SOME_LOST, "some packets lost"},
    {d::RESULT_DIAGNOSTIC_INVALID_POLICY_NAME_OR_VALUE, "invalid policy name or value"},
    {d::RESULT_DIAGNOSTIC_NO_PING_TOOL, "no ping tool"},
    {d::RESULT_DIAGNOSTIC_NO_MTR_TOOL, "no mtr tool"},
    {d::RESULT_DIAGNOSTIC_NO_TRACEROUTE_TOOL, "no traceroute tool"},
    {d::RESULT_DIAGNOSTIC_NO_MEDIA_SERVER, "no media server configured"},
    {d::RESULT_DIAGNOSTIC_MEDIA_NO_PATH, "media passed by no transport"},
};

}  // namespace

const char* ResultCodeText(int64_t code) {
  for (const CodeText& entry : kCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  return "unknown code";
}

}  // namespace korvo_diag

/*
 * Builds paths under the host's logger directory. GetLogFolderPath resolves that folder and
 * creates it when missing. MakeTimeStamp formats the local time, and MakeTimestampedFilePath
 * combines the two into a per-process, time-stamped file name. Every join goes through JoinPath,
 * which adds a "/" only when neither side already has a separator at the join.
 */
#include "log_folder.h"

#include <cstdio>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "ruv/file.h"
#include "tsl/time_strategy.h"

namespace diagnostic {
namespace {

constexpr size_t kLoggerDirBufferSize = 1024;

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

}  // namespace

Ruv::CStringW JoinPath(const Ruv::CStringW& first, const Ruv::CStringW& second) {
  if (first.IsEmpty()) return second;
  if (second.IsEmpty()) return first;
  // A separator on either side is reused: "a/" with "b", or "a" with "/b", gives "a/b" without
  // adding another; "a" with "b" falls through to the next line and also gives "a/b".
  if (IsSeparator(first.back()) || IsSeparator(second.front())) return first + second;
  return first + L"/" + second;
}

ResultCode GetLogFolderPath(Ruv::CStringW* out, const Ruv::CStringW& sub) {
  // The buffer is zero-filled, so if get_logger_dir writes nothing the converted path is empty,
  // and the check below reports RESULT_DIAGNOSTIC_GET_LOGS_DIR_FAILED.
  char buffer[kLoggerDirBufferSize] = {};
  tsl::get_logger_dir(buffer, sizeof(buffer));
  *out = ruv_str_convert::Utf8ToWide(buffer);
  if (out->IsEmpty()) {
    DIAG_LOG(kLogError) << " get_logger_dir failed";
    return RESULT_DIAGNOSTIC_GET_LOGS_DIR_FAILED;
  }
  // The sub folder is joined before the existence check, so only the sub folder (or the base
  // folder when sub is empty) is created.
  if (!sub.IsEmpty()) *out = JoinPath(*out, sub);
  if (!Ruv::CFileName::IsExists(*out)) {
    DIAG_LOG(kLogInfo) << " The directory full_path  not exist, create it";
    if (!Ruv::RuvRecursiveCreateDirectory(*out, false)) {
      return RESULT_DIAGNOSTIC_CREATE_LOG_DIR_FAILED;
    }
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

std::string MakeTimeStamp() {
  const tsl::local_date_t now;
  char stamp[32] = {};
  // Each of the five two-digit fields is zero-padded and the year takes at least four digits,
  // giving 14 characters; the 32-byte buffer leaves room for a wider year.
  std::snprintf(stamp, sizeof(stamp), "%4hu%02hu%02hu%02hu%02hu%02hu", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  return stamp;
}

ResultCode MakeTimestampedFilePath(const std::string& name, const std::string& extension,
                                   Ruv::CStringW* out, bool make_sub_folder, Ruv::CStringW* folder,
                                   std::string* stamp) {
  const ResultCode code = GetLogFolderPath(out, Ruv::CStringW());
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  // One stamp is taken and used for both the sub folder and the file name, so the two always match
  // even if the clock ticks between them.
  const std::string time_stamp = MakeTimeStamp();
  // For name "net", extension ".log" and stamp S, the sub folder is "net_S" and the file below
  // becomes "korvo_net_<pid>_S.log"; the extension is appended as given, dot included.
  if (make_sub_folder) *out = JoinPath(*out, ruv_str_convert::Utf8ToWide(name + "_" + time_stamp));
  // A folder that cannot be made shows up when the file in it cannot be created.
  Ruv::RuvFileSystemOP::RecursiveCreateDirectory(*out, false);
  if (folder != nullptr) *folder = *out;
  *out = JoinPath(
      *out, ruv_str_convert::Utf8ToWide("korvo_" + name + "_" + std::to_string(get_cur_pid()) +
                                        "_" + time_stamp + extension));
  if (stamp != nullptr) *stamp = time_stamp;
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic

// The host's log folder and the names of the files the module writes into it:
//
//   <log folder>/<name>_<stamp>/korvo_<name>_<pid>_<stamp><extension>
//
// where stamp is the local time as 14 digits (yyyyMMddhhmmss).
//
// Thread-safety: main thread only (they log through the module's stream).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_LOG_FOLDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_LOG_FOLDER_H_

#include <cstdint>
#include <string>

#include "diagnostic_result_codes.h"
#include "ruv/cstring.h"

namespace diagnostic {

// `first` and `second` with one "/" between them; either alone when the other is empty.
Ruv::CStringW JoinPath(const Ruv::CStringW& first, const Ruv::CStringW& second);

// The log folder, or its sub folder `sub` when not empty, created when missing.
// 0, 106009 (no log folder) or 106017 (cannot be created).
ResultCode GetLogFolderPath(Ruv::CStringW* out, const Ruv::CStringW& sub);

// The current local time as 14 digits.
std::string MakeTimeStamp();

// A new file path in the log folder, in a new sub folder "<name>_<stamp>" when
// `make_sub_folder`. `folder` and `stamp` may be null. 0 or the code of GetLogFolderPath.
ResultCode MakeTimestampedFilePath(const std::string& name, const std::string& extension,
                                   Ruv::CStringW* out, bool make_sub_folder, Ruv::CStringW* folder,
                                   std::string* stamp);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_LOG_FOLDER_H_

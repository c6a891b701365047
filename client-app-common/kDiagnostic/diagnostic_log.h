// The module's memory-log stream (module number 1066) and its writer macro:
//
//   DIAG_LOG(kLogError) << " provider type unknown " << type;
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_LOG_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_LOG_H_

#include "tsl/memlog.h"

namespace diagnostic {
inline constexpr tsl::memlog_stream_t kDiagLog(1066);
}  // namespace diagnostic

#define DIAG_LOG(level) MEMORY_LOG(::diagnostic::kDiagLog, ::tsl::level)

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_LOG_H_

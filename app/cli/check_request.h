// The page texts `korvo-diag check` sends the module: the one check task and its stop.
//
// Thread-safety: pure functions.
#ifndef APP_CHECK_REQUEST_H_
#define APP_CHECK_REQUEST_H_

#include <chrono>
#include <string>

#include "cli/bridge_options.h"

namespace korvo_diag {

// The ids the check's texts carry; the module's messages for the check answer under them.
inline constexpr char kCheckCallId[] = "check";
inline constexpr char kCheckStopCallId[] = "check-stop";
inline constexpr uint64_t kCheckTaskId = 1;

// StartDiagnostic of task type "check"; "urls", "media" and "rounds" only where given.
std::string CheckStartText(const CheckOptions& options);
// StopDiagnostic of the check task.
std::string CheckStopText();
// How long the host lets the check run before it gives up: its longest step with room to spare.
std::chrono::seconds CheckTimeout(const CheckOptions& options);

}  // namespace korvo_diag

#endif  // APP_CHECK_REQUEST_H_

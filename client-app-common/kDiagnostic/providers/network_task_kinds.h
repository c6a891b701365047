// The network task types: how each runs (the name its test runs under towards the library or
// the web service, and the sniffer's working mode) and how its target url is normalised.
//
// Thread-safety: any thread (constant data and pure functions).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TASK_KINDS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TASK_KINDS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostic_task_types.h"

namespace diagnostic {

struct NetworkTaskKind {
  TaskType type;
  const char* kind;      // the test's name towards the library or the web service
  uint32_t snifferMode;  // SnifferMode; 0 for web-service types
};

// The row of a task type that runs a test; null for networkInfo and foreign types.
const NetworkTaskKind* KindOfType(int32_t type);
// The task type whose tests run under `kind`; kTaskTypeUnknown when none does.
int32_t TypeOfKind(std::string_view kind);
bool IsWebServiceType(int32_t type);
// Probe targets lose a leading "https://" or "http://"; web-service targets get "https://"
// unless they carry either.
std::string NormaliseTarget(int32_t type, const std::string& url);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TASK_KINDS_H_

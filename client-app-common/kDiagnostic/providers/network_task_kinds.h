// The network task types: how each runs (the name its test runs under towards the library or
// the web service, and the sniffer's working mode) and how its target url is normalised.
//
// Thread-safety: any thread (constant data and pure functions).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TASK_KINDS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TASK_KINDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace diagnostic {

inline constexpr uint32_t kNetTaskNetworkInfo = 2;
inline constexpr uint32_t kNetTaskMtr = 3;
inline constexpr uint32_t kNetTaskWebService = 4;
inline constexpr uint32_t kNetTaskMultiPing = 5;
inline constexpr uint32_t kNetTaskPing = 6;
inline constexpr uint32_t kNetTaskCert = 7;
inline constexpr uint32_t kNetTaskTraceroute = 8;

struct NetworkTaskKind {
  uint32_t type;
  const char* kind;      // the test's name towards the library or the web service
  uint32_t snifferMode;  // SnifferMode; 0 for web-service types
};

// The row of a task type that runs a test; null for networkInfo and foreign types.
const NetworkTaskKind* KindOfType(uint32_t type);
// The task type whose tests run under `kind`; 0 when none does.
uint32_t TypeOfKind(std::string_view kind);
bool IsWebServiceType(uint32_t type);
// Probe targets lose a leading "https://" or "http://"; web-service targets get "https://"
// unless they carry either.
std::string NormaliseTarget(uint32_t type, const std::string& url);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_NETWORK_TASK_KINDS_H_

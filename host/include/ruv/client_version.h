// The client's version, as the host reports it.
//
// Thread-safety: any thread.
#ifndef HOST_INCLUDE_RUV_CLIENT_VERSION_H_
#define HOST_INCLUDE_RUV_CLIENT_VERSION_H_

#include "ruv/cstring.h"

namespace Ruv {
// The client build this module and host belong to, as a dotted string.
inline constexpr char kClientBuildVersion[] = "6.4.3.63669";

// The version the program set; empty when it set none.
CStringW GetCurrentVersion();
}  // namespace Ruv

namespace host {
// For the program, at start.
void SetCurrentVersion(const Ruv::CStringW& version);
}  // namespace host

#endif  // HOST_INCLUDE_RUV_CLIENT_VERSION_H_

// The machine's network adapters from getifaddrs, in the system's order: up-and-running state,
// MAC address as `ip link` prints it, IPv4 and IPv6 addresses.
//
// Thread-safety: any thread.
#ifndef HOST_LINUX_NETDIAG_ADAPTER_LIST_H_
#define HOST_LINUX_NETDIAG_ADAPTER_LIST_H_

#include "netdiag/net_diagnostic.h"

namespace host::linux_host::netdiag {

// Appends every adapter to `result->adapters` (IPv4 addresses only when `ipv4_only`); false
// when the system cannot list them.
bool ListAdapters(bool ipv4_only, NetworkInfoResult* result);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_ADAPTER_LIST_H_

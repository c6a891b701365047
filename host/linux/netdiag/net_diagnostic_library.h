// NetDiagnosticLibrary: the network-diagnostic library of the Linux host. Adapters come from
// getifaddrs; sniffers probe over ICMP/ICMPv6 on one shared prober thread (see ProbeEngine).
// A program installs it with host::InstallNetDiagnosticLibrary and destroys it after the module
// has released its sniffers; destruction ends every run still alive and joins the threads.
//
// IMPORTANT: Thread-safety: GetNetworkInfo and GetSniffer from any thread.
#ifndef HOST_LINUX_NETDIAG_NET_DIAGNOSTIC_LIBRARY_H_
#define HOST_LINUX_NETDIAG_NET_DIAGNOSTIC_LIBRARY_H_

#include <functional>
#include <memory>
#include <string>

#include "netdiag/net_diagnostic.h"

namespace host::linux_host::netdiag {

class ProbeEngine;

class NetDiagnosticLibrary final : public INetDiagnosticLibrary {
 public:
  // Answers whether this process may open an ICMP socket; injectable so tests can play a
  // machine without the privilege.
  using ProbePermission = std::function<bool()>;

  NetDiagnosticLibrary();
  // `resolv_conf`: the name servers of c-ares lookups (hop names too); the system's when empty.
  explicit NetDiagnosticLibrary(ProbePermission can_probe, std::string resolv_conf = "");
  ~NetDiagnosticLibrary() override;
  NetDiagnosticLibrary(const NetDiagnosticLibrary&) = delete;
  NetDiagnosticLibrary& operator=(const NetDiagnosticLibrary&) = delete;

  bool GetNetworkInfo(bool ipv4_only, NetworkInfoResult* result) override;
  // kNetDiagInvalidMode for an unknown mode; 5, 6 or 7 (ping, mtr, traceroute) when the
  // process may open no ICMP socket.
  uint32_t GetSniffer(uint32_t working_mode, INetSniffer** sniffer) override;
  // Media probes need no privilege: plain UDP and TCP sockets.
  uint32_t GetMediaProbe(IMediaProbe** probe) override;
  // Name lookups ask the servers of the resolv.conf given; they need no privilege either.
  uint32_t GetNameLookup(INameLookup** lookup) override;

  // Runs alive on the prober thread.
  size_t live_runs() const;
  // Returns once the prober thread has handled everything asked of it so far (a Stop, say).
  void Flush();

 private:
  const ProbePermission can_probe_;
  const std::string resolv_conf_;
  const std::shared_ptr<ProbeEngine> engine_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_NET_DIAGNOSTIC_LIBRARY_H_

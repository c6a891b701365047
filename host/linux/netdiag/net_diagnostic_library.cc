#include "netdiag/net_diagnostic_library.h"

#include "netdiag/adapter_list.h"
#include "netdiag/icmp_socket.h"
#include "netdiag/name_server_lookup.h"
#include "netdiag/net_media_probe.h"
#include "netdiag/net_sniffer.h"
#include "netdiag/probe_engine.h"

namespace host::linux_host::netdiag {
namespace {

bool SystemCanProbe() {
  return IcmpSocket::CanProbe(IpFamily::kV4) || IcmpSocket::CanProbe(IpFamily::kV6);
}

uint32_t MissingToolError(uint32_t mode) {
  switch (mode) {
    case kSnifferModeMtr:
      return kNetDiagNoMtrTool;
    case kSnifferModeTraceroute:
      return kNetDiagNoTracerouteTool;
    default:
      return kNetDiagNoPingTool;
  }
}

}  // namespace

NetDiagnosticLibrary::NetDiagnosticLibrary() : NetDiagnosticLibrary(SystemCanProbe) {}

NetDiagnosticLibrary::NetDiagnosticLibrary(ProbePermission can_probe, std::string resolv_conf)
    : can_probe_(std::move(can_probe)),
      resolv_conf_(resolv_conf),
      engine_(std::make_shared<ProbeEngine>(std::move(resolv_conf))) {}

NetDiagnosticLibrary::~NetDiagnosticLibrary() { engine_->Shutdown(); }

bool NetDiagnosticLibrary::GetNetworkInfo(bool ipv4_only, NetworkInfoResult* result) {
  return ListAdapters(ipv4_only, result);
}

uint32_t NetDiagnosticLibrary::GetSniffer(uint32_t working_mode, INetSniffer** sniffer) {
  if (sniffer == nullptr) return kNetDiagUnavailable;
  if (working_mode < kSnifferModeMtr || working_mode > kSnifferModePing) {
    return kNetDiagInvalidMode;
  }
  if (!can_probe_()) return MissingToolError(working_mode);
  *sniffer = new NetSniffer(working_mode, engine_);
  return kNetDiagOk;
}

uint32_t NetDiagnosticLibrary::GetMediaProbe(IMediaProbe** probe) {
  if (probe == nullptr) return kNetDiagUnavailable;
  *probe = new NetMediaProbe(engine_);
  return kNetDiagOk;
}

uint32_t NetDiagnosticLibrary::GetNameLookup(INameLookup** lookup) {
  if (lookup == nullptr) return kNetDiagUnavailable;
  *lookup = new NameServerLookup(resolv_conf_);
  return kNetDiagOk;
}

size_t NetDiagnosticLibrary::live_runs() const { return engine_->live_runs(); }

void NetDiagnosticLibrary::Flush() { engine_->Flush(); }

}  // namespace host::linux_host::netdiag

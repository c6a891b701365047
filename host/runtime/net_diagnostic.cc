#include "netdiag/net_diagnostic.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<INetDiagnosticLibrary> g_library;
}  // namespace

bool NetDiagGetNetworkInfo(bool ipv4_only, NetworkInfoResult* result) {
  INetDiagnosticLibrary* library = g_library.Get();
  return library != nullptr && result != nullptr && library->GetNetworkInfo(ipv4_only, result);
}

uint32_t NetDiagGetSniffer(uint32_t working_mode, INetSniffer** sniffer) {
  INetDiagnosticLibrary* library = g_library.Get();
  if (library == nullptr || sniffer == nullptr) return kNetDiagUnavailable;
  return library->GetSniffer(working_mode, sniffer);
}

uint32_t NetDiagGetMediaProbe(IMediaProbe** probe) {
  INetDiagnosticLibrary* library = g_library.Get();
  if (library == nullptr || probe == nullptr) return kNetDiagUnavailable;
  return library->GetMediaProbe(probe);
}

uint32_t NetDiagGetNameLookup(INameLookup** lookup) {
  INetDiagnosticLibrary* library = g_library.Get();
  if (library == nullptr || lookup == nullptr) return kNetDiagUnavailable;
  return library->GetNameLookup(lookup);
}

const char* MediaTransportName(MediaTransport transport) {
  switch (transport) {
    case MediaTransport::kTurnUdp:
      return "turn-udp";
    case MediaTransport::kTurnTcp:
      return "turn-tcp";
    case MediaTransport::kTurnTls:
      return "turn-tls";
    default:
      return "udp";
  }
}

namespace host {
void InstallNetDiagnosticLibrary(INetDiagnosticLibrary* library) { g_library.Install(library); }
}  // namespace host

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

namespace host {
void InstallNetDiagnosticLibrary(INetDiagnosticLibrary* library) { g_library.Install(library); }
}  // namespace host

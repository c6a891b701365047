// The probe parameters of a ping, multiPing, tr or mtr task: "protocol" ("icmp", "tcp" or
// "udp"), "port" (1..65535; 443 for tcp and 33434 for udp when absent, unused for icmp) and
// "names" (reverse names of the hops, tr and mtr; on when absent), and the keys they add to the
// task's records. Without any of them a run is exactly what it was before they existed.
//
// Thread-safety: plain values and pure functions; any thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PROBE_PARAMS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PROBE_PARAMS_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "netdiag/net_diagnostic.h"

namespace diagnostic {

struct ProbeParams {
  uint32_t protocol = kProbeProtocolIcmp;  // ProbeProtocol
  uint16_t port = 0;                       // tcp and udp only
  bool names = true;

  // "icmp", "tcp" or "udp".
  const char* ProtocolName() const;
  // What tells two runs of the same type and target apart: empty for today's icmp runs.
  std::string TestKeySuffix() const;
};

// Reads the parameters from a task's params; false with `*reason` saying which value is wrong.
bool ParseProbeParams(const Json::Value& params, ProbeParams* probe, std::string* reason);

// Adds "protocol" (and "port" for tcp and udp) to a record's payload; with `with_name`, also
// the hop's "name" ("" without one); for the destination, its "port_state" when known.
void AddProbeKeys(const ProbeParams& probe, const PacketSniffResult& record, bool with_name,
                  Json::Value* payload);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PROBE_PARAMS_H_

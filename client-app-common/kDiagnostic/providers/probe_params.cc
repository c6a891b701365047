#include "providers/probe_params.h"

namespace diagnostic {
namespace {

constexpr uint16_t kDefaultTcpPort = 443;
constexpr uint16_t kDefaultUdpPort = 33434;  // traceroute's first port

bool ParseProtocol(const Json::Value& params, uint32_t* protocol, std::string* reason) {
  if (!params.isMember("protocol")) return true;
  const Json::Value& value = params["protocol"];
  const std::string text = value.isString() ? value.asString() : std::string();
  if (text == "icmp") {
    *protocol = kProbeProtocolIcmp;
  } else if (text == "tcp") {
    *protocol = kProbeProtocolTcp;
  } else if (text == "udp") {
    *protocol = kProbeProtocolUdp;
  } else {
    *reason = "\"protocol\" must be \"icmp\", \"tcp\" or \"udp\"";
    return false;
  }
  return true;
}

bool ParsePort(const Json::Value& params, uint32_t protocol, uint16_t* port, std::string* reason) {
  *port = protocol == kProbeProtocolTcp   ? kDefaultTcpPort
          : protocol == kProbeProtocolUdp ? kDefaultUdpPort
                                          : 0;
  if (!params.isMember("port")) return true;
  const Json::Value& value = params["port"];
  if (!value.isIntegral() || value.asLargestInt() < 1 || value.asLargestInt() > 65535) {
    *reason = "\"port\" must be a whole number from 1 to 65535";
    return false;
  }
  if (protocol != kProbeProtocolIcmp) *port = static_cast<uint16_t>(value.asLargestInt());
  return true;
}

}  // namespace

const char* ProbeParams::ProtocolName() const {
  switch (protocol) {
    case kProbeProtocolTcp:
      return "tcp";
    case kProbeProtocolUdp:
      return "udp";
    default:
      return "icmp";
  }
}

std::string ProbeParams::TestKeySuffix() const {
  std::string suffix;
  if (protocol != kProbeProtocolIcmp) {
    suffix += std::string(" ") + ProtocolName() + "/" + std::to_string(port);
  }
  if (!names) suffix += " -n";
  return suffix;
}

bool ParseProbeParams(const Json::Value& params, ProbeParams* probe, std::string* reason) {
  if (!params.isObject()) return true;
  ProbeParams parsed;
  if (!ParseProtocol(params, &parsed.protocol, reason)) return false;
  if (!ParsePort(params, parsed.protocol, &parsed.port, reason)) return false;
  if (params.isMember("names")) {
    if (!params["names"].isBool()) {
      *reason = "\"names\" must be true or false";
      return false;
    }
    parsed.names = params["names"].asBool();
  }
  *probe = parsed;
  return true;
}

void AddProbeKeys(const ProbeParams& probe, const PacketSniffResult& record, bool with_name,
                  Json::Value* payload) {
  (*payload)["protocol"] = probe.ProtocolName();
  if (probe.protocol != kProbeProtocolIcmp) (*payload)["port"] = probe.port;
  if (with_name) (*payload)["name"] = record.name.value_or("");
  if (record.port_state) (*payload)["port_state"] = *record.port_state;
}

}  // namespace diagnostic

#include "netdiag/probe_transport.h"

#include <errno.h>

#include <cstring>

#include "netdiag/icmp_transport.h"
#include "netdiag/port_probe_transport.h"

namespace host::linux_host::netdiag {

std::unique_ptr<ProbeTransport> ProbeTransport::Open(ProberLoop& loop, uint32_t protocol,
                                                     const IpAddress& target, uint16_t port,
                                                     AnswerSink sink, SocketFailure* failure) {
  if (protocol == kProbeProtocolTcp || protocol == kProbeProtocolUdp) {
    return std::make_unique<PortProbeTransport>(loop, protocol, target, port, std::move(sink));
  }
  std::unique_ptr<IcmpSocket> socket = IcmpSocket::Open(target.family, failure);
  if (socket == nullptr) return nullptr;
  auto transport =
      std::make_unique<IcmpTransport>(loop, std::move(socket), target, std::move(sink));
  if (!transport->Watch()) {
    failure->error = SniffError::kSocketUnusable;
    failure->text = strerror(errno);
    return nullptr;
  }
  return transport;
}

}  // namespace host::linux_host::netdiag

// PortProbeTransport: TCP or UDP probes, one PortProbeSocket per probe in flight, each watched
// on the prober loop until its probe is settled or nothing more can come.
//
// Thread-safety: the prober thread only, as every ProbeTransport.
#ifndef HOST_LINUX_NETDIAG_PORT_PROBE_TRANSPORT_H_
#define HOST_LINUX_NETDIAG_PORT_PROBE_TRANSPORT_H_

#include <map>
#include <memory>
#include <set>

#include "netdiag/port_probe_socket.h"
#include "netdiag/probe_transport.h"

namespace host::linux_host::netdiag {

class PortProbeTransport final : public ProbeTransport {
 public:
  PortProbeTransport(ProberLoop& loop, uint32_t protocol, IpAddress target, uint16_t port,
                     AnswerSink sink);
  ~PortProbeTransport() override;

  int Send(uint16_t sequence, int ttl, std::chrono::system_clock::time_point* sent_at) override;
  void Forget(uint16_t sequence) override;
  void Stop() override;

 private:
  void OnReady(uint16_t sequence);
  void Unwatch(PortProbeSocket& socket);

  ProberLoop& loop_;
  const uint32_t protocol_;
  const IpAddress target_;
  const uint16_t port_;
  const AnswerSink sink_;
  std::map<uint16_t, std::unique_ptr<PortProbeSocket>> sockets_;  // by sequence
  std::set<int> watched_;                                         // fds on the loop
  bool stopped_ = false;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PORT_PROBE_TRANSPORT_H_

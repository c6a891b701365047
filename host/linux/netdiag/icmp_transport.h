// IcmpTransport: echo probes over one IcmpSocket, matched to probes by echo sequence (the socket
// keeps only its own identifier's messages).
//
// Thread-safety: the prober thread only, as every ProbeTransport.
#ifndef HOST_LINUX_NETDIAG_ICMP_TRANSPORT_H_
#define HOST_LINUX_NETDIAG_ICMP_TRANSPORT_H_

#include <memory>

#include "netdiag/probe_transport.h"

namespace host::linux_host::netdiag {

class IcmpTransport final : public ProbeTransport {
 public:
  // Watches `socket` on `loop` until Stop or destruction.
  IcmpTransport(ProberLoop& loop, std::unique_ptr<IcmpSocket> socket, IpAddress target,
                AnswerSink sink);
  ~IcmpTransport() override;
  // Starts watching; false (errno set) when the loop refuses the socket.
  bool Watch();

  int Send(uint16_t sequence, int ttl, std::chrono::system_clock::time_point* sent_at) override;
  void Forget(uint16_t /*sequence*/) override {}
  void Stop() override;

 private:
  void OnReadable();

  ProberLoop& loop_;
  const std::unique_ptr<IcmpSocket> socket_;
  const IpAddress target_;
  const AnswerSink sink_;
  bool watching_ = false;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_ICMP_TRANSPORT_H_

// ProbeTransport: how one run's probes go out and how their answers come back, for ICMP echo,
// TCP SYN or UDP. It watches its own sockets on the prober loop and hands every answer to one of
// the run's own probes to the sink; answers to anyone else's probes never reach it (the kernel
// demultiplexes by identifier or by port, and a raw socket checks the identifier).
//
// Thread-safety: the prober thread only. The sink may settle or forget probes, or Stop the
// transport; it must not destroy it.
#ifndef HOST_LINUX_NETDIAG_PROBE_TRANSPORT_H_
#define HOST_LINUX_NETDIAG_PROBE_TRANSPORT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "netdiag/icmp_socket.h"
#include "netdiag/probe_answer.h"
#include "netdiag/prober_loop.h"

namespace host::linux_host::netdiag {

class ProbeTransport {
 public:
  using AnswerSink = std::function<void(const ProbeAnswer&)>;

  // The transport of `protocol` (a ProbeProtocol) to `target`, and `port` for tcp and udp. Null
  // with `*failure` set when its sockets cannot be had.
  static std::unique_ptr<ProbeTransport> Open(ProberLoop& loop, uint32_t protocol,
                                              const IpAddress& target, uint16_t port,
                                              AnswerSink sink, SocketFailure* failure);
  virtual ~ProbeTransport() = default;

  // Sends probe `sequence` with `ttl`; 0 or the errno of the failure. `*sent_at` is stamped
  // immediately before the send, on the clock of the receive stamps.
  virtual int Send(uint16_t sequence, int ttl, std::chrono::system_clock::time_point* sent_at) = 0;
  // The probe is settled: whatever still comes for it is dropped.
  virtual void Forget(uint16_t sequence) = 0;
  // No answer reaches the sink from here on.
  virtual void Stop() = 0;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBE_TRANSPORT_H_

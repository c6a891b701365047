#include "netdiag/port_probe_transport.h"

#include <errno.h>

namespace host::linux_host::netdiag {

PortProbeTransport::PortProbeTransport(ProberLoop& loop, uint32_t protocol, IpAddress target,
                                       uint16_t port, AnswerSink sink)
    : loop_(loop), protocol_(protocol), target_(target), port_(port), sink_(std::move(sink)) {}

PortProbeTransport::~PortProbeTransport() { Stop(); }

int PortProbeTransport::Send(uint16_t sequence, int ttl,
                             std::chrono::system_clock::time_point* sent_at) {
  int error = 0;
  std::unique_ptr<PortProbeSocket> socket =
      PortProbeSocket::Send(protocol_, target_, port_, ttl, sent_at, &error);
  if (socket == nullptr) return error;
  const int fd = socket->fd();
  if (!loop_.Watch(
          fd, [this, sequence](uint32_t) { OnReady(sequence); }, socket->events())) {
    return errno;
  }
  watched_.insert(fd);
  sockets_[sequence] = std::move(socket);
  return 0;
}

void PortProbeTransport::Forget(uint16_t sequence) {
  const auto socket = sockets_.find(sequence);
  if (socket == sockets_.end()) return;
  Unwatch(*socket->second);
  sockets_.erase(socket);
}

void PortProbeTransport::Stop() {
  stopped_ = true;
  for (const auto& socket : sockets_) Unwatch(*socket.second);
  sockets_.clear();
}

void PortProbeTransport::Unwatch(PortProbeSocket& socket) {
  if (watched_.erase(socket.fd()) > 0) loop_.Unwatch(socket.fd());
}

void PortProbeTransport::OnReady(uint16_t sequence) {
  const auto socket = sockets_.find(sequence);
  if (stopped_ || socket == sockets_.end()) return;
  bool spent = false;
  std::optional<ProbeAnswer> answer = socket->second->Read(&spent);
  // A spent socket would be reported ready on every turn; its probe waits out its time.
  if (spent) Unwatch(*socket->second);
  if (!answer) return;
  answer->sequence = sequence;
  // Last: the sink may forget this probe, closing its socket.
  sink_(*answer);
}

}  // namespace host::linux_host::netdiag

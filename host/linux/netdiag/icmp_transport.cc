#include "netdiag/icmp_transport.h"

namespace host::linux_host::netdiag {
namespace {

AnswerKind AnswerKindOf(IcmpKind kind) {
  switch (kind) {
    case IcmpKind::kEchoReply:
      return AnswerKind::kEchoReply;
    case IcmpKind::kTimeExceeded:
      return AnswerKind::kTimeExceeded;
    case IcmpKind::kUnreachable:
      break;
  }
  return AnswerKind::kUnreachable;
}

}  // namespace

IcmpTransport::IcmpTransport(ProberLoop& loop, std::unique_ptr<IcmpSocket> socket, IpAddress target,
                             AnswerSink sink)
    : loop_(loop), socket_(std::move(socket)), target_(target), sink_(std::move(sink)) {}

IcmpTransport::~IcmpTransport() { Stop(); }

bool IcmpTransport::Watch() {
  watching_ = loop_.Watch(socket_->fd(), [this](uint32_t) { OnReadable(); });
  return watching_;
}

int IcmpTransport::Send(uint16_t sequence, int ttl,
                        std::chrono::system_clock::time_point* sent_at) {
  return socket_->SendEcho(target_, sequence, ttl, sent_at);
}

void IcmpTransport::Stop() {
  // The socket itself stays until destruction: Stop may come from inside its Drain.
  if (watching_) loop_.Unwatch(socket_->fd());
  watching_ = false;
}

void IcmpTransport::OnReadable() {
  socket_->Drain([this](const ReceivedIcmp& received) {
    if (!watching_) return;
    ProbeAnswer answer;
    answer.sequence = received.message.sequence;
    answer.kind = AnswerKindOf(received.message.kind);
    answer.code = received.message.code;
    answer.from = received.from;
    answer.received_at = received.received_at;
    answer.hop_limit = received.hop_limit;
    sink_(answer);
  });
}

}  // namespace host::linux_host::netdiag

#include "netdiag/ping_run.h"

namespace host::linux_host::netdiag {

void PingRun::Begin() {
  count_ = ProbeCount();
  SendNext();
}

void PingRun::SendNext() {
  ++sent_;
  statistics_.AddSent();
  SendProbe(kTtl);
  if (sent_ < count_) After(settings().interval, [this] { SendNext(); });
}

void PingRun::OnOutcome(const Probe& /*probe*/, const Outcome& outcome) {
  ++settled_;
  if (outcome.from_target) statistics_.AddReply(outcome.rtt_ms, outcome.from);
  if (!settings().only_statistics) {
    PacketSniffResult record;
    record.state = kSniffStateResult;
    record.index = static_cast<uint32_t>(outcome.hop_limit.value_or(0));
    record.rtt = outcome.rtt_ms;
    record.status = outcome.status;
    record.is_destination = outcome.from_target;
    if (!outcome.from.empty()) record.ip = outcome.from;
    if (!outcome.description.empty()) record.description = outcome.description;
    if (!outcome.port_state.empty()) record.port_state = outcome.port_state;
    Deliver(record);
  }
  if (settled_ < count_) return;
  if (settings().only_statistics) ReportSummary();
  Finish(kSniffStateFinished);
}

void PingRun::ReportSummary() {
  PacketSniffResult record;
  record.state = kSniffStateResult;
  record.sent = statistics_.sent();
  record.received = statistics_.received();
  record.lost = statistics_.LossPercent();
  if (statistics_.received() > 0) {
    record.minimum = statistics_.best();
    record.maximum = statistics_.worst();
    record.average = statistics_.average();
    record.rtt = statistics_.average();
    record.is_destination = true;
  } else {
    record.status = kProbeNoReply;
    record.description = kNoReplyText;
  }
  Deliver(record);
}

}  // namespace host::linux_host::netdiag

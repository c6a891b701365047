#include "netdiag/media_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace host::linux_host::netdiag {
namespace {

constexpr std::chrono::seconds kProgressEvery{1};
constexpr size_t kTokenSize = 8;
constexpr size_t kSeqSize = 4;

std::array<uint8_t, kTokenSize> NewToken() {
  const media::TransactionId id = media::NewTransactionId();
  std::array<uint8_t, kTokenSize> token{};
  std::memcpy(token.data(), id.data(), token.size());
  return token;
}

void PutSeq(uint8_t* at, uint32_t seq) {
  for (size_t i = 0; i < kSeqSize; ++i) at[i] = static_cast<uint8_t>(seq >> (24 - 8 * i));
}

uint32_t ReadSeq(const uint8_t* at) {
  uint32_t seq = 0;
  for (size_t i = 0; i < kSeqSize; ++i) seq = seq << 8 | at[i];
  return seq;
}

MediaConnection::Kind KindOf(MediaTransport transport) {
  switch (transport) {
    case MediaTransport::kTurnTcp:
      return MediaConnection::Kind::kTcp;
    case MediaTransport::kTurnTls:
      return MediaConnection::Kind::kTls;
    default:
      return MediaConnection::Kind::kUdp;
  }
}

}  // namespace

MediaRun::MediaRun(ProberLoop& loop, MediaProbeSettings settings,
                   std::shared_ptr<MediaRunChannel> channel, Resolve resolve,
                   std::function<void()> on_done)
    : loop_(loop),
      settings_(std::move(settings)),
      channel_(std::move(channel)),
      resolve_(std::move(resolve)),
      on_done_(std::move(on_done)),
      token_(NewToken()) {}

MediaRun::~MediaRun() {
  if (timer_ != nullptr) loop_.CancelTimer(timer_);
  // Stopped early: the relay is given back rather than left to its lifetime.
  Retire();
}

void MediaRun::Start() { TryNext(); }

void MediaRun::TryNext() {
  if (index_ >= settings_.endpoints.size()) {
    Report();
    return;
  }
  phase_ = Phase::kResolving;
  const uint64_t attempt = ++attempt_id_;
  resolve_(endpoint().host, [this, attempt](const Resolution& resolution) {
    if (attempt == attempt_id_ && phase_ == Phase::kResolving) OnResolved(resolution);
  });
}

void MediaRun::OnResolved(const Resolution& resolution) {
  if (!resolution.address) {
    EndAttempt(Attempt(MediaOutcome::kUnreachable, MediaFailure::kNone, resolution.error_text));
    return;
  }
  address_ = resolution.address;
  // Resolutions carry no port.
  const uint16_t port = htons(endpoint().port);
  if (address_->family == IpFamily::kV6) {
    reinterpret_cast<sockaddr_in6*>(&address_->storage)->sin6_port = port;
  } else {
    reinterpret_cast<sockaddr_in*>(&address_->storage)->sin_port = port;
  }
  MediaConnection::Handlers handlers;
  handlers.on_open = [this] { OnOpen(); };
  handlers.on_frame = [this](const uint8_t* data, size_t size, SteadyTime at) {
    OnFrame(data, size, at);
  };
  handlers.on_failure = [this](const MediaConnection::Failure& failure) {
    EndAttempt(Attempt(failure.outcome, failure.reason, failure.detail));
  };
  connection_ = std::make_unique<MediaConnection>(loop_, KindOf(endpoint().transport), *address_,
                                                  endpoint().host, std::move(handlers));
  MediaConnection::Failure failure;
  if (!connection_->Open(&failure)) {
    EndAttempt(Attempt(failure.outcome, failure.reason, failure.detail));
    return;
  }
  const SteadyTime now = SteadyClock::now();
  attempt_deadline_ = now + kAttemptWait;
  if (!IsTurn()) {
    BeginMeasuring();
    return;
  }
  turn_.emplace(endpoint().username, endpoint().credential);
  if (endpoint().transport == MediaTransport::kTurnUdp) {
    OnOpen();
  } else {
    phase_ = Phase::kConnecting;
    Schedule(attempt_deadline_);
  }
}

void MediaRun::OnOpen() {
  phase_ = Phase::kAllocating;
  last_request_ = turn_->NextRequest();
  connection_->Send(last_request_);
  next_retransmit_ = SteadyClock::now() + kRetransmit;
  OnTimer();
}

void MediaRun::BeginMeasuring() {
  phase_ = Phase::kMeasuring;
  const SteadyTime now = SteadyClock::now();
  stream_.emplace(media::MediaStream::Settings{settings_.rate, settings_.duration, kProbeWait},
                  now);
  next_progress_ = now + kProgressEvery;
  OnTimer();
}

void MediaRun::OnFrame(const uint8_t* data, size_t size, SteadyTime at) {
  if (IsTurn()) {
    OnTurnFrame(data, size, at);
  } else {
    OnStunFrame(data, size, at);
  }
}

void MediaRun::OnTurnFrame(const uint8_t* data, size_t size, SteadyTime at) {
  if (phase_ == Phase::kMeasuring) {
    const std::optional<std::vector<uint8_t>> payload = media::TurnSession::DataOf(data, size);
    if (!payload) return;
    if (const std::optional<uint32_t> seq = SeqOfPayload(payload->data(), payload->size())) {
      stream_->OnAnswer(*seq, at);
      if (!answered_) {
        answered_ = true;
        EndAttemptAnswered();
      }
    }
    return;
  }
  if (phase_ != Phase::kAllocating) return;
  switch (turn_->OnMessage(data, size)) {
    case media::TurnSession::Step::kSendAgain:
    case media::TurnSession::Step::kAllocated:
      last_request_ = turn_->NextRequest();
      connection_->Send(last_request_);
      next_retransmit_ = SteadyClock::now() + kRetransmit;
      break;
    case media::TurnSession::Step::kReady:
      mapped_ = turn_->mapped();
      BeginMeasuring();
      break;
    case media::TurnSession::Step::kRefused: {
      MediaAttempt attempt = Attempt(MediaOutcome::kRefused,
                                     turn_->credentials_refused() ? MediaFailure::kWrongCredentials
                                                                  : MediaFailure::kServerRefused,
                                     std::string());
      attempt.error_code = turn_->error().code;
      attempt.error_reason = turn_->error().reason;
      EndAttempt(std::move(attempt));
      break;
    }
    case media::TurnSession::Step::kIgnored:
      break;
  }
}

void MediaRun::OnStunFrame(const uint8_t* data, size_t size, SteadyTime at) {
  if (phase_ != Phase::kMeasuring) return;
  const std::optional<media::StunMessage> message = media::ParseStunMessage(data, size);
  if (!message || message->method != static_cast<uint16_t>(media::StunMethod::kBinding) ||
      !message->unknown_required.empty() ||
      !std::equal(token_.begin(), token_.end(), message->transaction.begin())) {
    return;
  }
  if (message->message_class == media::StunClass::kError && !answered_) {
    const media::StunError error =
        media::AttributeError(*message, data).value_or(media::StunError{});
    MediaAttempt attempt = Attempt(MediaOutcome::kRefused, MediaFailure::kServerRefused, "");
    attempt.error_code = error.code;
    attempt.error_reason = error.reason;
    EndAttempt(std::move(attempt));
    return;
  }
  if (message->message_class != media::StunClass::kSuccess) return;
  if (!mapped_) mapped_ = media::AttributeXorAddress(*message, data, media::kAttrXorMappedAddress);
  stream_->OnAnswer(ReadSeq(message->transaction.data() + kTokenSize), at);
  if (!answered_) {
    answered_ = true;
    EndAttemptAnswered();
  }
}

void MediaRun::OnTimer() {
  // Between tries nothing is due until the next server's address is known.
  if (phase_ == Phase::kEnded || phase_ == Phase::kIdle || phase_ == Phase::kResolving) return;
  const SteadyTime now = SteadyClock::now();
  if (phase_ == Phase::kConnecting && now >= attempt_deadline_) {
    EndAttempt(Attempt(MediaOutcome::kNoAnswer, MediaFailure::kPortBlocked,
                       "no connection within the wait"));
    return;
  }
  if (phase_ == Phase::kAllocating) {
    if (now >= attempt_deadline_) {
      EndAttempt(Attempt(MediaOutcome::kNoAnswer, MediaFailure::kServerSilent, ""));
      return;
    }
    if (endpoint().transport == MediaTransport::kTurnUdp && now >= next_retransmit_) {
      connection_->Send(last_request_);
      next_retransmit_ = now + kRetransmit;
    }
  }
  if (phase_ == Phase::kMeasuring) {
    stream_->Expire(now);
    for (std::optional<SteadyTime> due = stream_->NextSendAt(); due && *due <= now;
         due = stream_->NextSendAt()) {
      SendProbe(stream_->TakeProbe(now));
    }
    // A short run may send and lose everything before the bounded wait is over.
    if (!answered_ && (now >= attempt_deadline_ || stream_->Done())) {
      EndAttempt(Attempt(MediaOutcome::kNoAnswer, MediaFailure::kServerSilent,
                         IsTurn() ? "the relay carried nothing back" : ""));
      return;
    }
    if (answered_ && now >= next_progress_) {
      Progress();
      next_progress_ += kProgressEvery;
    }
    if (stream_->Done()) {
      Report();
      return;
    }
  }
  SteadyTime wake = attempt_deadline_;
  const auto earlier = [&wake](std::optional<SteadyTime> at) {
    if (at) wake = std::min(wake, *at);
  };
  if (phase_ == Phase::kAllocating && endpoint().transport == MediaTransport::kTurnUdp) {
    earlier(next_retransmit_);
  }
  if (phase_ == Phase::kMeasuring) {
    if (answered_) wake = next_progress_;
    earlier(stream_->NextSendAt());
    earlier(stream_->NextExpiryAt());
  }
  Schedule(wake);
}

void MediaRun::SendProbe(uint32_t seq) {
  if (IsTurn()) {
    connection_->Send(turn_->SendToSelf(ProbePayload(seq)));
    return;
  }
  media::TransactionId id{};
  std::copy(token_.begin(), token_.end(), id.begin());
  PutSeq(id.data() + kTokenSize, seq);
  media::StunMessageBuilder builder(media::StunMethod::kBinding, media::StunClass::kRequest, id);
  builder.PadTo(static_cast<size_t>(settings_.size), false, true);
  connection_->Send(builder.Finish({}, true));
}

std::vector<uint8_t> MediaRun::ProbePayload(uint32_t seq) const {
  std::vector<uint8_t> payload(std::max<size_t>(settings_.size, kTokenSize + kSeqSize), 0);
  std::copy(token_.begin(), token_.end(), payload.begin());
  PutSeq(payload.data() + kTokenSize, seq);
  return payload;
}

std::optional<uint32_t> MediaRun::SeqOfPayload(const uint8_t* data, size_t size) const {
  if (size < kTokenSize + kSeqSize || !std::equal(token_.begin(), token_.end(), data)) {
    return std::nullopt;
  }
  return ReadSeq(data + kTokenSize);
}

MediaProbeRecord MediaRun::Figures(MediaProbeRecord::Kind kind) {
  MediaProbeRecord record;
  record.kind = kind;
  if (!stream_ || !answered_) return record;
  record.transport = endpoint().transport;
  record.server = ServerText();
  if (mapped_) {
    record.mapped_address = mapped_->IpText();
    record.mapped_port = mapped_->port;
  }
  if (turn_) {
    record.relayed_address = turn_->relayed().IpText();
    record.relayed_port = turn_->relayed().port;
  }
  record.samples = stream_->TakeSamples();
  record.stats = stream_->Statistics();
  return record;
}

void MediaRun::Progress() { Deliver(Figures(MediaProbeRecord::kProgress)); }

void MediaRun::EndAttemptAnswered() {
  MediaProbeRecord record;
  record.kind = MediaProbeRecord::kAttempt;
  record.attempt = Attempt(MediaOutcome::kAnswered, MediaFailure::kNone, std::string());
  attempts_.push_back(record.attempt);
  Deliver(record);
}

void MediaRun::EndAttempt(MediaAttempt attempt) {
  MediaProbeRecord record;
  record.kind = MediaProbeRecord::kAttempt;
  record.attempt = std::move(attempt);
  attempts_.push_back(record.attempt);
  Deliver(record);
  Retire();
  if (timer_ != nullptr) loop_.CancelTimer(timer_);
  timer_ = nullptr;
  stream_.reset();
  mapped_.reset();
  answered_ = false;
  ++index_;
  TryNext();
}

void MediaRun::Report() {
  // The fates learnt since the last progress go first: the report carries none.
  if (stream_ && answered_) {
    MediaProbeRecord last = Figures(MediaProbeRecord::kProgress);
    if (!last.samples.empty()) Deliver(last);
  }
  MediaProbeRecord record = Figures(MediaProbeRecord::kReport);
  record.attempts = attempts_;
  phase_ = Phase::kEnded;
  if (timer_ != nullptr) loop_.CancelTimer(timer_);
  Retire();
  Deliver(record);
  on_done_();
}

void MediaRun::Retire() {
  if (connection_ != nullptr) {
    if (turn_) {
      const std::vector<uint8_t> release = turn_->ReleaseRequest();
      if (!release.empty()) connection_->Send(release);
    }
    connection_->Close();
    // Possibly inside one of its own handlers: destroyed with the run.
    retired_.push_back(std::move(connection_));
  }
  turn_.reset();
}

void MediaRun::Schedule(SteadyTime at) {
  if (timer_ != nullptr) loop_.CancelTimer(timer_);
  timer_ = loop_.AddTimer(at, [this] { OnTimer(); });
}

MediaAttempt MediaRun::Attempt(MediaOutcome outcome, MediaFailure reason,
                               std::string detail) const {
  MediaAttempt attempt;
  attempt.transport = endpoint().transport;
  attempt.server = ServerText();
  attempt.outcome = outcome;
  attempt.reason = reason;
  attempt.detail = std::move(detail);
  return attempt;
}

std::string MediaRun::ServerText() const {
  const std::string port = std::to_string(endpoint().port);
  if (endpoint().host.find(':') != std::string::npos) return "[" + endpoint().host + "]:" + port;
  return endpoint().host + ":" + port;
}

}  // namespace host::linux_host::netdiag

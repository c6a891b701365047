#include "netdiag/name_resolver.h"

#include <netdb.h>
#include <poll.h>

#include <system_error>
#include <utility>

#include "loop/wakeup_fd.h"
#include "netdiag/cares_lookup.h"

namespace host::linux_host::netdiag {
namespace {

int FamilyHint(int ip_type) {
  if (ip_type == 4) return AF_INET;
  if (ip_type == 6) return AF_INET6;
  return AF_UNSPEC;
}

// The one place that reads getaddrinfo's codes.
SniffError ErrorOfGai(int status) {
  switch (status) {
    case EAI_AGAIN:
      return SniffError::kNameServerUnreachable;
    case EAI_MEMORY:
    case EAI_SYSTEM:
      return SniffError::kResolverUnavailable;
    default:
      return SniffError::kResolveFailed;
  }
}

Resolution Failure(SniffError error, std::string text) {
  Resolution resolution;
  resolution.error = error;
  resolution.error_text = std::move(text);
  return resolution;
}

}  // namespace

struct NameResolver::Inbox {
  std::mutex mutex;
  std::deque<Request> requests;                          // guarded by mutex
  std::vector<std::pair<uint64_t, Resolution>> answers;  // guarded by mutex (getaddrinfo's)
  bool closed = false;                                   // guarded by mutex
  WakeupFd wakeup;
};

NameResolver::NameResolver() : inbox_(std::make_shared<Inbox>()) {}

NameResolver::~NameResolver() { Shutdown(); }

bool NameResolver::Resolve(const std::string& name, int ip_type, bool use_cares, Completion done) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    std::lock_guard<std::mutex> inbox_lock(inbox_->mutex);
    if (inbox_->closed) return false;
    inbox_->requests.push_back(Request{next_id_++, name, ip_type, use_cares, std::move(done)});
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  inbox_->wakeup.Signal();
  return true;
}

void NameResolver::Shutdown() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::lock_guard<std::mutex> inbox_lock(inbox_->mutex);
    inbox_->closed = true;
    inbox_->requests.clear();
    thread.swap(thread_);
  }
  inbox_->wakeup.Signal();
  // The thread never waits on a lookup, so this join is prompt.
  if (thread.joinable()) thread.join();
}

void NameResolver::Run() {
  for (;;) {
    std::deque<Request> requests;
    std::vector<std::pair<uint64_t, Resolution>> answers;
    {
      std::lock_guard<std::mutex> lock(inbox_->mutex);
      if (inbox_->closed) break;
      requests.swap(inbox_->requests);
      answers.swap(inbox_->answers);
    }
    for (Request& request : requests) Accept(std::move(request));
    for (const auto& [id, resolution] : answers) {
      --running_blocking_;
      Complete(id, resolution);
    }
    StartWaitingBlocking();
    ExpireOverdue();
    Wait();
  }
  // Abandoned: the channel drops its answers, the completions go without running.
  cares_.reset();
  pending_.clear();
  waiting_blocking_.clear();
}

void NameResolver::Accept(Request request) {
  const uint64_t id = request.id;
  pending_[id] = Pending{std::move(request.done), SteadyClock::now() + kLookupTimeout};
  if (!request.use_cares) {
    waiting_blocking_.push_back(std::move(request));
    return;
  }
  // Created on this thread at the first use, so it reads the configuration this thread sees.
  if (cares_ == nullptr) cares_ = std::make_unique<CaresChannel>();
  cares_->Lookup(request.name, request.ip_type,
                 [this, id](const Resolution& resolution) { Complete(id, resolution); });
}

void NameResolver::StartWaitingBlocking() {
  while (running_blocking_ < kMaxBlockingLookups && !waiting_blocking_.empty()) {
    Request request = std::move(waiting_blocking_.front());
    waiting_blocking_.pop_front();
    if (pending_.count(request.id) != 0) StartBlocking(request);
  }
}

void NameResolver::StartBlocking(const Request& request) {
  try {
    // Detached: getaddrinfo cannot be interrupted, and nobody waits for it. It keeps the inbox
    // alive and drops its answer there once the resolver has closed it.
    std::thread([inbox = inbox_, id = request.id, name = request.name, ip_type = request.ip_type] {
      Resolution resolution = ResolveWithGetaddrinfo(name, ip_type);
      std::lock_guard<std::mutex> lock(inbox->mutex);
      if (inbox->closed) return;
      inbox->answers.emplace_back(id, std::move(resolution));
      inbox->wakeup.Signal();
    }).detach();
    ++running_blocking_;
  } catch (const std::system_error& error) {
    Complete(request.id, Failure(SniffError::kResolverUnavailable, error.what()));
  }
}

void NameResolver::Complete(uint64_t id, const Resolution& resolution) {
  const auto pending = pending_.find(id);
  if (pending == pending_.end()) return;  // timed out before: a late answer is dropped
  const Completion done = std::move(pending->second.done);
  pending_.erase(pending);
  done(resolution);
}

void NameResolver::ExpireOverdue() {
  const SteadyTime now = SteadyClock::now();
  std::vector<uint64_t> overdue;
  for (const auto& [id, pending] : pending_) {
    if (pending.deadline <= now) overdue.push_back(id);
  }
  for (const uint64_t id : overdue) {
    Complete(id, Failure(SniffError::kNameServerUnreachable,
                         "no answer from the name servers within " +
                             std::to_string(kLookupTimeout.count()) + " s"));
  }
}

void NameResolver::Wait() {
  std::vector<pollfd> fds{{inbox_->wakeup.fd(), POLLIN, 0}};
  std::optional<SteadyTime> wake_at;
  for (const auto& entry : pending_) {
    if (!wake_at || entry.second.deadline < *wake_at) wake_at = entry.second.deadline;
  }
  if (cares_ != nullptr) {
    cares_->AppendPollFds(&fds);
    const std::optional<SteadyTime> cares_wake = cares_->NextTimeout();
    if (cares_wake && (!wake_at || *cares_wake < *wake_at)) wake_at = cares_wake;
  }
  const int ready = poll(fds.data(), fds.size(), PollTimeoutMs(wake_at));
  if (ready > 0 && fds[0].revents != 0) inbox_->wakeup.Drain();
  if (cares_ != nullptr) cares_->Process(std::vector<pollfd>(fds.begin() + 1, fds.end()));
}

Resolution NameResolver::ForLiteral(const IpAddress& address, int ip_type) {
  const bool mismatch = (ip_type == 4 && address.family != IpFamily::kV4) ||
                        (ip_type == 6 && address.family != IpFamily::kV6);
  if (mismatch) return Failure(SniffError::kResolveFailed, gai_strerror(EAI_ADDRFAMILY));
  Resolution resolution;
  resolution.address = address;
  return resolution;
}

Resolution ResolveWithGetaddrinfo(const std::string& name, int ip_type) {
  addrinfo hints{};
  hints.ai_family = FamilyHint(ip_type);
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0 || found == nullptr) {
    const int code = status != 0 ? status : EAI_NONAME;
    return Failure(ErrorOfGai(code), gai_strerror(code));
  }
  Resolution resolution;
  resolution.address = IpAddress::FromSockaddr(found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return resolution;
}

}  // namespace host::linux_host::netdiag

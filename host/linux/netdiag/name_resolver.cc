#include "netdiag/name_resolver.h"

#include <netdb.h>
#include <poll.h>

#include <deque>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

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

struct NameResolver::State {
  struct Pending {
    Completion done;
    SteadyTime deadline;
  };
  std::mutex mutex;
  bool closed = false;                   // guarded by mutex
  uint64_t next_id = 1;                  // guarded by mutex
  std::map<uint64_t, Pending> pending;   // guarded by mutex
  std::deque<Request> new_cares;         // guarded by mutex; for the resolver thread
  std::deque<Request> waiting_blocking;  // guarded by mutex; for the next free getaddrinfo thread
  size_t blocking_threads = 0;           // guarded by mutex
  WakeupFd wakeup;                       // tells the resolver thread of new c-ares lookups
};

NameResolver::NameResolver(std::string resolv_conf)
    : resolv_conf_(std::move(resolv_conf)), state_(std::make_shared<State>()) {}

NameResolver::~NameResolver() { Shutdown(); }

bool NameResolver::Resolve(const std::string& name, int ip_type, bool use_cares, Completion done) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    std::lock_guard<std::mutex> state_lock(state_->mutex);
    if (state_->closed) return false;
    Request request{state_->next_id++, name, ip_type, std::nullopt};
    state_->pending[request.id] = {std::move(done), SteadyClock::now() + kLookupTimeout};
    if (use_cares) {
      state_->new_cares.push_back(std::move(request));
    } else if (state_->blocking_threads < kMaxBlockingLookups) {
      StartBlocking(state_, std::move(request));
    } else {
      state_->waiting_blocking.push_back(std::move(request));
    }
  }
  // Also for a getaddrinfo lookup: the resolver thread keeps its time-out.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  state_->wakeup.Signal();
  return true;
}

bool NameResolver::ResolveName(const IpAddress& address, std::chrono::milliseconds timeout,
                               Completion done) {
  std::lock_guard<std::mutex> lock(mutex_);
  {
    std::lock_guard<std::mutex> state_lock(state_->mutex);
    if (state_->closed) return false;
    Request request{state_->next_id++, address.ToText(), 0, address};
    state_->pending[request.id] = {std::move(done), SteadyClock::now() + timeout};
    state_->new_cares.push_back(std::move(request));
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  state_->wakeup.Signal();
  return true;
}

void NameResolver::Shutdown() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::lock_guard<std::mutex> state_lock(state_->mutex);
    state_->closed = true;
    state_->pending.clear();
    state_->new_cares.clear();
    state_->waiting_blocking.clear();
    thread.swap(thread_);
  }
  state_->wakeup.Signal();
  // The resolver thread never waits on a lookup, so this join is prompt.
  if (thread.joinable()) thread.join();
}

void NameResolver::Run() {
  for (;;) {
    std::deque<Request> new_cares;
    std::optional<SteadyTime> deadline;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      if (state_->closed) break;
      new_cares.swap(state_->new_cares);
      const SteadyTime now = SteadyClock::now();
      std::vector<uint64_t> overdue;
      for (const auto& [id, pending] : state_->pending) {
        if (pending.deadline <= now) {
          overdue.push_back(id);
        } else if (!deadline || pending.deadline < *deadline) {
          deadline = pending.deadline;
        }
      }
      for (const uint64_t id : overdue) {
        CompleteLocked(*state_, id,
                       Failure(SniffError::kNameServerUnreachable,
                               "no answer from the name servers within " +
                                   std::to_string(kLookupTimeout.count()) + " s"));
      }
    }
    for (const Request& request : new_cares) StartCares(request);
    Wait(deadline);
  }
  // Abandoned: the channel drops the answers still pending.
  cares_.reset();
}

void NameResolver::StartCares(const Request& request) {
  // Created on this thread at the first use, so it reads the configuration this thread sees.
  if (cares_ == nullptr) cares_ = std::make_unique<CaresChannel>(resolv_conf_);
  auto complete = [state = state_, id = request.id](const Resolution& resolution) {
    std::lock_guard<std::mutex> lock(state->mutex);
    CompleteLocked(*state, id, resolution);
  };
  if (request.reverse) {
    cares_->LookupName(*request.reverse, std::move(complete));
  } else {
    cares_->Lookup(request.name, request.ip_type, std::move(complete));
  }
}

void NameResolver::Wait(std::optional<SteadyTime> deadline) {
  std::vector<pollfd> fds{{state_->wakeup.fd(), POLLIN, 0}};
  if (cares_ != nullptr) {
    cares_->AppendPollFds(&fds);
    const std::optional<SteadyTime> cares_wake = cares_->NextTimeout();
    if (cares_wake && (!deadline || *cares_wake < *deadline)) deadline = cares_wake;
  }
  const int ready = poll(fds.data(), fds.size(), PollTimeoutMs(deadline));
  if (ready > 0 && fds[0].revents != 0) state_->wakeup.Drain();
  if (cares_ != nullptr) cares_->Process(std::vector<pollfd>(fds.begin() + 1, fds.end()));
}

void NameResolver::StartBlocking(const std::shared_ptr<State>& state, Request request) {
  try {
    // Detached: getaddrinfo cannot be interrupted and nobody waits for it; the thread keeps the
    // state alive and drops its answer once the resolver has closed.
    std::thread(RunBlocking, state, request).detach();
    ++state->blocking_threads;
  } catch (const std::system_error& error) {
    CompleteLocked(*state, request.id, Failure(SniffError::kResolverUnavailable, error.what()));
  }
}

void NameResolver::RunBlocking(const std::shared_ptr<State>& state, Request request) {
  for (;;) {
    const Resolution resolution = ResolveWithGetaddrinfo(request.name, request.ip_type);
    std::lock_guard<std::mutex> lock(state->mutex);
    CompleteLocked(*state, request.id, resolution);
    std::optional<Request> next;
    while (!next && !state->waiting_blocking.empty()) {
      Request waiting = std::move(state->waiting_blocking.front());
      state->waiting_blocking.pop_front();
      // Skips lookups that timed out while they waited.
      if (state->pending.count(waiting.id) != 0) next = std::move(waiting);
    }
    if (!next) {
      --state->blocking_threads;
      return;
    }
    request = std::move(*next);
  }
}

void NameResolver::CompleteLocked(State& state, uint64_t id, const Resolution& resolution) {
  const auto pending = state.pending.find(id);
  // Closed, or timed out before: a late answer is dropped.
  if (state.closed || pending == state.pending.end()) return;
  const Completion done = std::move(pending->second.done);
  state.pending.erase(pending);
  done(resolution);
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

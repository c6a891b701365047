// NameResolver: turns host names into addresses off the prober thread, so that no lookup ever
// holds up another one, a run or shutdown. A getaddrinfo lookup blocks, so each runs on a
// short-lived thread of its own (kMaxBlockingLookups at once, the rest wait their turn); c-ares
// lookups (which honour /etc/hosts and resolv.conf too) share one channel. One resolver thread
// drives the channel, collects the answers and ends each lookup at its time-out.
//
//   resolver.Resolve("example.test", 4, /*use_cares=*/true, [](const Resolution& r) { ... });
//
// Guarantees:
// - Each accepted lookup gets exactly one completion, on the resolver thread: the address, the
//   resolver's error or a time-out after kLookupTimeout; an answer arriving later is dropped.
// - Shutdown returns without waiting for any lookup: those pending are abandoned and their
//   completions never run; a getaddrinfo call that returns afterwards is dropped.
//
// IMPORTANT: Thread-safety: Resolve and Shutdown from any thread but the resolver thread (a
// completion must not call Shutdown). The resolver thread starts with the first lookup and
// inherits that caller's namespaces.
#ifndef HOST_LINUX_NETDIAG_NAME_RESOLVER_H_
#define HOST_LINUX_NETDIAG_NAME_RESOLVER_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loop/runner_queue.h"
#include "netdiag/icmp_socket.h"
#include "netdiag/net_diagnostic.h"

namespace host::linux_host::netdiag {

struct Resolution {
  std::optional<IpAddress> address;               // the first address of the wanted family
  SniffError error = SniffError::kResolveFailed;  // why there is none
  std::string error_text;                         // the resolver's own words for it
};

class CaresChannel;

class NameResolver {
 public:
  using Completion = std::function<void(const Resolution&)>;

  static constexpr std::chrono::seconds kLookupTimeout{10};
  static constexpr size_t kMaxBlockingLookups = 8;

  NameResolver();
  ~NameResolver();
  NameResolver(const NameResolver&) = delete;
  NameResolver& operator=(const NameResolver&) = delete;

  // `ip_type` 4 or 6 asks for that family, 0 for the first address given. False once shut down.
  bool Resolve(const std::string& name, int ip_type, bool use_cares, Completion done);
  void Shutdown();

  // A literal checked against the wanted family, without a lookup.
  static Resolution ForLiteral(const IpAddress& address, int ip_type);

 private:
  struct Request {
    uint64_t id = 0;
    std::string name;
    int ip_type = 0;
    bool use_cares = false;
    Completion done;
  };
  struct Pending {
    Completion done;
    SteadyTime deadline;
  };
  // Where callers and getaddrinfo threads hand work to the resolver thread. Shared, so that a
  // getaddrinfo thread outliving the resolver still has somewhere to drop its answer.
  struct Inbox;

  // Resolver thread.
  void Run();
  void Accept(Request request);
  void StartWaitingBlocking();
  void StartBlocking(const Request& request);
  void Complete(uint64_t id, const Resolution& resolution);
  void ExpireOverdue();
  // Sleeps until an inbox signal, a c-ares socket or time-out, or the earliest lookup deadline.
  void Wait();

  const std::shared_ptr<Inbox> inbox_;
  std::mutex mutex_;
  uint64_t next_id_ = 1;  // guarded by mutex_
  std::thread thread_;    // guarded by mutex_; started with the first lookup
  // Resolver thread only.
  std::map<uint64_t, Pending> pending_;
  std::deque<Request> waiting_blocking_;  // getaddrinfo lookups waiting for a thread
  size_t running_blocking_ = 0;
  std::unique_ptr<CaresChannel> cares_;
};

// Blocking getaddrinfo lookup, for a thread that may wait.
Resolution ResolveWithGetaddrinfo(const std::string& name, int ip_type);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_NAME_RESOLVER_H_

// NameResolver: turns host names into addresses off the prober thread, so that no lookup ever
// holds up another one, a run or shutdown. A getaddrinfo lookup blocks, so it runs on a thread
// of its own (kMaxBlockingLookups threads at once, each taking the next waiting lookup when it is
// done); c-ares lookups (which honour /etc/hosts and resolv.conf too) share one channel, driven
// by the resolver thread, which also ends each lookup at its time-out.
//
//   resolver.Resolve("example.test", 4, /*use_cares=*/true, [](const Resolution& r) { ... });
//
// Guarantees:
// - Each accepted lookup gets exactly one completion: the address, the resolver's error or a
//   time-out after kLookupTimeout; an answer arriving later is dropped.
// - Shutdown returns without waiting for any lookup: those pending are abandoned and their
//   completions never run once it has returned; a getaddrinfo call that returns later is dropped.
//
// IMPORTANT: Thread-safety: Resolve and Shutdown from any thread but the resolver's own. A
// completion runs on the resolver thread or on a getaddrinfo thread, under the resolver's lock:
// it must be short and must not call back into the resolver. The threads start with the first
// lookup and inherit that caller's namespaces.
#ifndef HOST_LINUX_NETDIAG_NAME_RESOLVER_H_
#define HOST_LINUX_NETDIAG_NAME_RESOLVER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "loop/runner_queue.h"
#include "netdiag/icmp_socket.h"
#include "netdiag/net_diagnostic.h"

namespace host::linux_host::netdiag {

struct Resolution {
  std::optional<IpAddress> address;               // the first address of the wanted family
  SniffError error = SniffError::kResolveFailed;  // why there is none
  std::string error_text;                         // the resolver's own words for it
  std::string name;                               // a reverse lookup's answer, "" without one
};

class CaresChannel;

class NameResolver {
 public:
  using Completion = std::function<void(const Resolution&)>;

  static constexpr std::chrono::seconds kLookupTimeout{10};
  static constexpr size_t kMaxBlockingLookups = 8;

  // `resolv_conf`: the name servers of c-ares lookups; the system's when empty.
  explicit NameResolver(std::string resolv_conf = "");
  ~NameResolver();
  NameResolver(const NameResolver&) = delete;
  NameResolver& operator=(const NameResolver&) = delete;

  // `ip_type` 4 or 6 asks for that family, 0 for the first address given. False once shut down.
  bool Resolve(const std::string& name, int ip_type, bool use_cares, Completion done);
  // The reverse (PTR) name of `address` through c-ares, given up after `timeout` (then with the
  // name empty, as without one). False once shut down.
  bool ResolveName(const IpAddress& address, std::chrono::milliseconds timeout, Completion done);
  void Shutdown();

  // A literal checked against the wanted family, without a lookup.
  static Resolution ForLiteral(const IpAddress& address, int ip_type);

 private:
  struct Request {
    uint64_t id = 0;
    std::string name;
    int ip_type = 0;
    std::optional<IpAddress> reverse;  // a reverse lookup of this address
  };
  // The lookups in flight, shared with the getaddrinfo threads, which may outlive the resolver.
  struct State;

  // Resolver thread.
  void Run();
  void StartCares(const Request& request);
  // Sleeps until a new c-ares lookup, a c-ares socket or time-out, or `deadline`.
  void Wait(std::optional<SteadyTime> deadline);

  // With the state's lock held.
  static void StartBlocking(const std::shared_ptr<State>& state, Request request);
  static void CompleteLocked(State& state, uint64_t id, const Resolution& resolution);
  // A getaddrinfo thread: `request`, then waiting lookups until none is left.
  static void RunBlocking(const std::shared_ptr<State>& state, Request request);

  const std::string resolv_conf_;
  const std::shared_ptr<State> state_;
  std::mutex mutex_;
  std::thread thread_;                   // guarded by mutex_; started with the first lookup
  std::unique_ptr<CaresChannel> cares_;  // resolver thread only
};

// Blocking getaddrinfo lookup, for a thread that may wait.
Resolution ResolveWithGetaddrinfo(const std::string& name, int ip_type);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_NAME_RESOLVER_H_

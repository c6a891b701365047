// NameResolver: turns host names into addresses on a thread of its own, so the prober thread
// never blocks on DNS. Each request uses getaddrinfo, or c-ares (honouring /etc/hosts and
// resolv.conf, with a time-out) when asked to.
//
//   resolver.Resolve("example.test", 4, /*use_cares=*/true, [](const Resolution& r) { ... });
//
// IMPORTANT: Thread-safety: Resolve and Shutdown from any thread. The completion runs on the
// resolver's thread. Shutdown waits for the lookup in progress and drops queued ones without
// calling their completion.
#ifndef HOST_LINUX_NETDIAG_NAME_RESOLVER_H_
#define HOST_LINUX_NETDIAG_NAME_RESOLVER_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "netdiag/icmp_socket.h"

namespace host::linux_host::netdiag {

struct Resolution {
  std::optional<IpAddress> address;  // the first address of the wanted family
  uint32_t error_code = 0;           // the resolver's code when there is none
  std::string error_text;            // the resolver's text for it
};

class NameResolver {
 public:
  using Completion = std::function<void(const Resolution&)>;

  NameResolver() = default;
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
    std::string name;
    int ip_type;
    bool use_cares;
    Completion done;
  };

  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Request> queue_;  // guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
  std::thread thread_;         // started with the first request
};

// The two ways to look a name up; blocking, for the resolver's thread.
Resolution ResolveWithGetaddrinfo(const std::string& name, int ip_type);
Resolution ResolveWithCares(const std::string& name, int ip_type);

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_NAME_RESOLVER_H_

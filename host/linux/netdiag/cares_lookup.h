// CaresChannel: one c-ares channel with any number of lookups in flight, driven by its owner's
// poll loop: the owner polls the descriptors AppendPollFds names, calls Process with what it
// saw, and wakes for NextTimeout so that c-ares can retry and time its queries out.
//
// Thread-safety: one thread (the resolver thread). Destroying the channel drops the answers
// still pending without calling them.
#ifndef HOST_LINUX_NETDIAG_CARES_LOOKUP_H_
#define HOST_LINUX_NETDIAG_CARES_LOOKUP_H_

#include <ares.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loop/runner_queue.h"
#include "netdiag/name_resolver.h"

namespace host::linux_host::netdiag {

class CaresChannel {
 public:
  using Answer = std::function<void(const Resolution&)>;
  // c-ares' status of a query and the server's reply, when one came (null otherwise).
  using RawAnswer = std::function<void(int status, const unsigned char* reply, int length)>;

  // Reads `resolv_conf` (the system's when empty) and /etc/hosts now; a channel that could not
  // start answers every lookup with kResolverUnavailable.
  explicit CaresChannel(const std::string& resolv_conf = "");
  // A channel that asks `server` (an address) alone, once, waiting `wait` for it, and hands a
  // refusal or failure back as the server's reply instead of trying elsewhere; null when the
  // address is unusable or c-ares cannot start.
  static std::unique_ptr<CaresChannel> ForServer(const std::string& server,
                                                 std::chrono::milliseconds wait);
  ~CaresChannel();
  CaresChannel(const CaresChannel&) = delete;
  CaresChannel& operator=(const CaresChannel&) = delete;

  // `answer` runs once, from inside Process or (a lookup answered from /etc/hosts, a channel
  // that failed) from inside this call.
  void Lookup(const std::string& name, int ip_type, Answer answer);
  // The name `address` has in reverse (PTR), in the answer's `name`; likewise once.
  void LookupName(const IpAddress& address, Answer answer);
  // Asks for the records of `type` (ns_t_a, ns_t_aaaa) of `name` as given: no search list, no
  // /etc/hosts. `answer` runs once, from inside Process, unless the channel goes first.
  void Query(const std::string& name, int type, RawAnswer answer);
  void AppendPollFds(std::vector<pollfd>* fds) const;
  std::optional<SteadyTime> NextTimeout() const;
  // `ready`: the entries AppendPollFds added, with their revents.
  void Process(const std::vector<pollfd>& ready);

 private:
  struct Unset {};
  explicit CaresChannel(Unset) {}

  ares_channel channel_ = nullptr;
  int init_status_ = ARES_SUCCESS;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_CARES_LOOKUP_H_

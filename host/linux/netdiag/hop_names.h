// HopNames: the reverse (PTR) names of a run's hop addresses, looked up on the resolver's
// thread so that no probe ever waits for one. Each address is looked up once, given up after
// kNameWait; a name that arrives is posted to the prober thread, and `on_arrival` runs there.
// Once Stop is called (the run ended), names that arrive are dropped.
//
// Thread-safety: the prober thread only; destroying it (on that thread) drops the lookups still
// pending.
#ifndef HOST_LINUX_NETDIAG_HOP_NAMES_H_
#define HOST_LINUX_NETDIAG_HOP_NAMES_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "netdiag/name_resolver.h"
#include "netdiag/prober_loop.h"

namespace host::linux_host::netdiag {

class HopNames {
 public:
  static constexpr std::chrono::milliseconds kNameWait{500};

  HopNames(ProberLoop& loop, NameResolver& resolver, std::function<void()> on_arrival);
  HopNames(const HopNames&) = delete;
  HopNames& operator=(const HopNames&) = delete;

  // Starts looking `address` up, unless it is already known or on its way.
  void Want(const std::string& address);
  // The name of `address`: "" without one (none, a failed or too slow lookup, never wanted);
  // none while its lookup is still on its way.
  std::optional<std::string> Name(const std::string& address) const;
  void Stop();

 private:
  // What the posted answers reach; gone with the HopNames.
  struct Inbox {
    std::map<std::string, std::optional<std::string>> names;  // none while looked up
    std::function<void()> on_arrival;
    bool stopped = false;
  };

  ProberLoop& loop_;
  NameResolver& resolver_;
  const std::shared_ptr<Inbox> inbox_;
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_HOP_NAMES_H_

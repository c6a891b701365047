// ServiceSlot: where the runtime keeps one installed host service.
//
// Thread-safety: any thread. Installing is done by the program at start and end; a reader
// that races with an uninstall may still get the old pointer, which the program keeps alive
// until its loop has stopped.
#ifndef HOST_RUNTIME_SERVICE_SLOT_H_
#define HOST_RUNTIME_SERVICE_SLOT_H_

#include <atomic>

namespace host {

template <typename Service>
class ServiceSlot {
 public:
  void Install(Service* service) { service_.store(service, std::memory_order_release); }
  Service* Get() const { return service_.load(std::memory_order_acquire); }

 private:
  std::atomic<Service*> service_{nullptr};
};

}  // namespace host

#endif  // HOST_RUNTIME_SERVICE_SLOT_H_

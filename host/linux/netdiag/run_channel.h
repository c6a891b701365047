// RunChannel: the one way records of a probe run reach the sniffer's callback. Closing it is how
// Stop keeps its promise: Close waits for a callback in progress on another thread, returns at
// once from inside the callback (the lock is recursive), and no record passes afterwards.
//
// Thread-safety: any thread. Shared by the sniffer and its run.
#ifndef HOST_LINUX_NETDIAG_RUN_CHANNEL_H_
#define HOST_LINUX_NETDIAG_RUN_CHANNEL_H_

#include <mutex>

#include "netdiag/net_diagnostic.h"

namespace host::linux_host::netdiag {

class RunChannel {
 public:
  explicit RunChannel(SnifferCallback callback) : callback_(std::move(callback)) {}

  // Calls the callback unless closed; false when closed.
  bool Deliver(const PacketSniffResult& record) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (closed_) return false;
    callback_(&record);
    return true;
  }
  // Delivers a last record and closes, atomically with respect to Close.
  void DeliverLast(const PacketSniffResult& record) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (closed_) return;
    closed_ = true;
    callback_(&record);
  }
  void Close() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    closed_ = true;
  }

 private:
  std::recursive_mutex mutex_;
  const SnifferCallback callback_;
  bool closed_ = false;  // guarded by mutex_
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_RUN_CHANNEL_H_

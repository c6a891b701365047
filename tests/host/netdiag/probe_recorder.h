// ProbeRecorder: runs one sniffer of the real network-diagnostic library and keeps a copy of
// every record it delivers, so a test can wait for the end record and read them all.
#ifndef TESTS_HOST_PROBE_RECORDER_H_
#define TESTS_HOST_PROBE_RECORDER_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "netdiag/net_diagnostic_library.h"

namespace host::linux_host::netdiag {

class ProbeRecorder {
 public:
  // A test never waits this long unless the library hangs.
  static constexpr std::chrono::seconds kPatience{20};

  ~ProbeRecorder() {
    if (sniffer_ != nullptr) sniffer_->Release();
  }

  // Creates and schedules a sniffer of `mode` for `url`; `configure` may set more before.
  bool Start(INetDiagnosticLibrary& library, uint32_t mode, const std::string& url,
             const std::function<void(INetSniffer&)>& configure = {}) {
    if (library.GetSniffer(mode, &sniffer_) != kNetDiagOk) return false;
    sniffer_->SetProbeIntervalMs(10);
    if (configure) configure(*sniffer_);
    return sniffer_->SetTargetURL(url) &&
           sniffer_->SetCallback([this](const PacketSniffResult* record) { Add(record); }) &&
           sniffer_->ScheduleCheck();
  }

  // The records up to and including the end record; fails the test if it never comes.
  std::vector<PacketSniffResult> WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [this] { return ended_; }))
        << "no end record; " << records_.size() << " records so far";
    return records_;
  }

  // Waits until `count` records arrived, at most `patience`.
  bool WaitForRecords(size_t count, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return records_.size() >= count; });
  }

  INetSniffer* sniffer() { return sniffer_; }

 private:
  void Add(const PacketSniffResult* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(ended_) << "a record after the end record";
    records_.push_back(*record);
    ended_ = record->state == kSniffStateFinished || record->state == kSniffStateStopped;
    changed_.notify_all();
  }

  INetSniffer* sniffer_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PacketSniffResult> records_;
  bool ended_ = false;
};

}  // namespace host::linux_host::netdiag

#endif  // TESTS_HOST_PROBE_RECORDER_H_

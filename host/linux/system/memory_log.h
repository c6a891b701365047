// MemoryLog: the host's memory log. Keeps the most recent lines that pass the current level
// in a bounded ring, mirrors them to stderr when verbose, and dumps them to a file on demand.
// A URL's user information ("user:password@") never enters the ring: it becomes "***@".
//
// Thread-safety: any thread.
#ifndef HOST_LINUX_MEMORY_LOG_H_
#define HOST_LINUX_MEMORY_LOG_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "tsl/memlog.h"

namespace host::linux_host {

class MemoryLog : public tsl::IMemoryLog {
 public:
  static constexpr size_t kDefaultCapacity = 10000;

  // `home` is the host's state folder; the log folder is its "logs" sub folder.
  explicit MemoryLog(std::string home, size_t capacity = kDefaultCapacity);

  // Keeps the line when `mem_level` is at most the current level; the oldest kept line goes
  // when the ring is full. Line breaks inside `line` are escaped so one entry is one line.
  void Write(int32_t module, int32_t mem_level, std::string_view line) override;
  int32_t GetCurrentLogLevel() override { return level_.load(); }
  // Levels outside kMemFatal..kMemAll are clamped into that range.
  void SetCurrentLogLevel(int32_t mem_level) override;
  // Writes every kept line, oldest first, one per line, through a temporary file.
  bool DumpToFile(const std::string& path) override;
  // <home>/logs, created when missing; empty when it cannot be created.
  std::string LoggerDir() override;

  void SetVerbose(bool verbose) { verbose_.store(verbose); }

  // The last error line logged (whatever the level), without its time, when one came after
  // `*mark`; empty otherwise. `*mark` moves past it. Lets a refusal name the step that failed.
  std::string ErrorLoggedSince(uint64_t* mark);

 private:
  const std::string home_;
  const size_t capacity_;
  std::atomic<int32_t> level_{tsl::kMemInfo};
  std::atomic<bool> verbose_{false};
  std::mutex mu_;
  std::deque<std::string> lines_;  // guarded by mu_
  uint64_t errors_ = 0;            // guarded by mu_
  std::string last_error_;         // guarded by mu_
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_MEMORY_LOG_H_

#include "system/memory_log.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "atomic_file_writer.h"
#include "credential_mask.h"
#include "system/one_line.h"

namespace host::linux_host {
namespace {

char LevelLetter(int32_t mem_level) {
  static constexpr char kLetters[] = "FEWIDTA";
  return mem_level >= tsl::kMemFatal && mem_level <= tsl::kMemAll ? kLetters[mem_level] : '?';
}

// "2024-05-01 09:30:12.345", local time. The calendar part is kept per thread for the second
// it stands for: converting to local time costs more than the rest of a log line.
std::string Timestamp() {
  thread_local time_t cached_second = -1;
  thread_local char cached[24] = {};
  thread_local size_t cached_size = 0;
  timeval now;
  gettimeofday(&now, nullptr);
  if (now.tv_sec != cached_second) {
    tm local;
    localtime_r(&now.tv_sec, &local);
    cached_size = strftime(cached, sizeof(cached), "%Y-%m-%d %H:%M:%S", &local);
    cached_second = now.tv_sec;
  }
  std::string text(cached, cached_size);
  const int millis = static_cast<int>(now.tv_usec / 1000);
  text += '.';
  text += static_cast<char>('0' + millis / 100);
  text += static_cast<char>('0' + millis / 10 % 10);
  text += static_cast<char>('0' + millis % 10);
  return text;
}

std::string FormatEntry(int32_t module, int32_t mem_level, const std::string& text) {
  std::string entry = Timestamp();
  entry += ' ';
  entry += LevelLetter(mem_level);
  entry += ' ';
  entry += std::to_string(module);
  entry += ' ';
  entry += text;
  return entry;
}

}  // namespace

MemoryLog::MemoryLog(std::string home, size_t capacity)
    : home_(std::move(home)), capacity_(std::max<size_t>(capacity, 1)) {}

void MemoryLog::Write(int32_t module, int32_t mem_level, std::string_view line) {
  const bool error = mem_level <= tsl::kMemError;
  const bool kept = mem_level <= level_.load();
  if (!error && !kept) return;
  // The module logs the URLs a person typed; their user information stays out of every dump.
  std::string text = MaskCredentials(OneLine(line));
  std::string entry = kept ? FormatEntry(module, mem_level, text) : std::string();
  if (kept && verbose_.load()) fprintf(stderr, "%s\n", entry.c_str());
  std::lock_guard<std::mutex> lock(mu_);
  if (error) {
    ++errors_;
    last_error_ = std::move(text);
  }
  if (!kept) return;
  if (lines_.size() == capacity_) lines_.pop_front();
  lines_.push_back(std::move(entry));
}

std::string MemoryLog::ErrorLoggedSince(uint64_t* mark) {
  std::lock_guard<std::mutex> lock(mu_);
  const bool fresh = errors_ > *mark;
  *mark = errors_;
  return fresh ? last_error_ : std::string();
}

void MemoryLog::SetCurrentLogLevel(int32_t mem_level) {
  level_.store(std::clamp<int32_t>(mem_level, tsl::kMemFatal, tsl::kMemAll));
}

bool MemoryLog::DumpToFile(const std::string& path) {
  std::vector<std::string> snapshot;
  {
    std::lock_guard<std::mutex> lock(mu_);
    snapshot.assign(lines_.begin(), lines_.end());
  }
  std::string text;
  for (const std::string& line : snapshot) {
    text += line;
    text += '\n';
  }
  return WriteFileAtomically(path, text, kPrivateFileMode);
}

std::string MemoryLog::LoggerDir() {
  if (home_.empty()) return {};
  std::string dir = home_ + "/logs";
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return error || !std::filesystem::is_directory(dir, error) ? std::string() : dir;
}

}  // namespace host::linux_host

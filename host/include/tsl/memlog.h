// The host's memory log: lines kept in memory by level, dumpable to a file.
//
// Writers use MEMORY_LOG with a memlog_stream_t that names their module:
//
//   tsl::memlog_stream_t kLog(1066);
//   MEMORY_LOG(kLog, tsl::kLogError) << " provider type unknown " << type;
//
// which writes "#" + tag + "#[" + qualified function name + "] " + text, the tag being 11
// characters derived from the statement's file and line. A line longer than the stream's
// buffer is cut at the buffer's size.
//
// Thread-safety: any thread.
#ifndef HOST_INCLUDE_TSL_MEMLOG_H_
#define HOST_INCLUDE_TSL_MEMLOG_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tsl {

// Levels of the writers.
enum LogLevel : int32_t { kLogInfo = 2, kLogWarning = 3, kLogError = 4 };

// Levels of the memory log: a line is kept when its level is at most the current level.
enum MemLogLevel : int32_t {
  kMemFatal = 0,
  kMemError = 1,
  kMemWarning = 2,
  kMemInfo = 3,
  kMemDebug = 4,
  kMemFunc = 5,
  kMemAll = 6,
};

// Writer level to memory-log level.
int32_t t2m_loglevel(int32_t level);

class IMemoryLog {
 public:
  virtual ~IMemoryLog() = default;
  virtual void Write(int32_t module, int32_t mem_level, std::string_view line) = 0;
  virtual int32_t GetCurrentLogLevel() = 0;
  virtual void SetCurrentLogLevel(int32_t mem_level) = 0;
  // Writes the kept lines to `path` as one whole file (a reader sees all of them or what was
  // there before); false on failure.
  virtual bool DumpToFile(const std::string& path) = 0;
  // The host's log folder; empty when it has none.
  virtual std::string LoggerDir() = 0;
};

// Fills `buffer` (NUL-terminated, at most `size` bytes) with the log folder; empty on failure.
void get_logger_dir(char* buffer, size_t size);

namespace mem_log_file {
// The installed log's level; kMemAll when none is installed.
int32_t get_current_log_level();
}  // namespace mem_log_file

// Where one module's lines go.
class memlog_stream_t {
 public:
  static constexpr size_t kLineBufferSize = 2049;
  explicit constexpr memlog_stream_t(int32_t module) : module_(module) {}
  int32_t module() const { return module_; }

 private:
  int32_t module_;
};

// Where a statement writes from: the start of its lines, worked out once per statement.
class memlog_site_t {
 public:
  memlog_site_t(const char* file, int line, const char* pretty_function);
  // "#" + tag + "#[" + qualified function name + "] "
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
};

// One line being written; emitted when it goes out of scope.
class memlog_line_t {
 public:
  memlog_line_t(const memlog_stream_t& stream, int32_t level, const memlog_site_t& site);
  memlog_line_t(const memlog_stream_t& stream, int32_t level, const char* file, int line,
                const char* pretty_function);
  ~memlog_line_t();
  memlog_line_t(const memlog_line_t&) = delete;
  memlog_line_t& operator=(const memlog_line_t&) = delete;

  memlog_line_t& operator<<(std::string_view text);
  memlog_line_t& operator<<(const char* text) { return *this << std::string_view(text); }
  memlog_line_t& operator<<(const std::string& text) { return *this << std::string_view(text); }
  memlog_line_t& operator<<(bool value) { return *this << (value ? "true" : "false"); }
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  memlog_line_t& operator<<(T value) {
    return *this << std::string_view(std::to_string(value));
  }

 private:
  int32_t module_;
  int32_t level_;
  size_t size_ = 0;
  bool cut_ = false;  // once text was cut, later text is dropped: the line stays a prefix
  char buffer_[memlog_stream_t::kLineBufferSize];
};

// The 11-character tag of a statement.
std::string MakeLogTag(std::string_view file, int line);
// "ns::Class::Method" out of a compiler's pretty function name.
std::string_view QualifiedFunctionName(std::string_view pretty_function);

}  // namespace tsl

// The site of each statement is a function-local static, so a line costs no parsing.
#define MEMORY_LOG(stream, level)                                                         \
  ::tsl::memlog_line_t(                                                                   \
      (stream), (level), [](const char* pretty_function) -> const ::tsl::memlog_site_t& { \
        static const ::tsl::memlog_site_t site(__FILE__, __LINE__, pretty_function);      \
        return site;                                                                      \
      }(__PRETTY_FUNCTION__))

namespace host {
// For the program that provides the log. Not owned; null uninstalls.
void InstallMemoryLog(tsl::IMemoryLog* log);
}  // namespace host

#endif  // HOST_INCLUDE_TSL_MEMLOG_H_

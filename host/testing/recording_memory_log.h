// RecordingMemoryLog: the host's memory log for unit tests. It keeps every line written, with
// its module and level, whatever the current level, so a test can assert on the texts the
// module logs. A dump holds what the Linux log would have kept: the lines whose level was at
// most the current level when written, one per line (line breaks written as "\n" and "\r"),
// credentials masked. Unlike the Linux log it reports a level outside kMemFatal..kMemAll back
// as set, so tests can play a host that does.
//
//   EXPECT_TRUE(log.Contains(" provider type unknown 7"));  // the text after "] "
//
// IMPORTANT: Thread-safety: any thread (one mutex).
#ifndef HOST_TESTING_RECORDING_MEMORY_LOG_H_
#define HOST_TESTING_RECORDING_MEMORY_LOG_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tsl/memlog.h"

namespace host::testing {

class RecordingMemoryLog : public tsl::IMemoryLog {
 public:
  struct Line {
    int32_t module;     // the writer's module number (1066 for the diagnostics module)
    int32_t mem_level;  // tsl::MemLogLevel
    std::string text;   // the whole line: "#" + tag + "#[" + function + "] " + text
    bool kept = true;   // passed the current level when written; only kept lines are dumped
  };

  RecordingMemoryLog() = default;
  RecordingMemoryLog(const RecordingMemoryLog&) = delete;
  RecordingMemoryLog& operator=(const RecordingMemoryLog&) = delete;

  // tsl::IMemoryLog
  void Write(int32_t module, int32_t mem_level, std::string_view line) override;
  int32_t GetCurrentLogLevel() override;  // default tsl::kMemAll
  void SetCurrentLogLevel(int32_t mem_level) override;
  // Writes the text of every kept line, one per line; false when the file cannot be written.
  bool DumpToFile(const std::string& path) override;
  std::string LoggerDir() override;  // default empty

  void set_logger_dir(std::string dir);

  std::vector<Line> Lines() const;
  // The part of a line after its first "] " (the whole line when it has none).
  static std::string_view TextAfterBracket(std::string_view line);
  // True when some line's text after "] " equals `text_after_bracket`.
  bool Contains(std::string_view text_after_bracket) const;
  // True when some line ends with `suffix`.
  bool HasLineEndingWith(std::string_view suffix) const;
  size_t CountLinesContaining(std::string_view text) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<Line> lines_;       // guarded by mu_
  int32_t level_ = tsl::kMemAll;  // guarded by mu_
  std::string logger_dir_;        // guarded by mu_
};

}  // namespace host::testing

#endif  // HOST_TESTING_RECORDING_MEMORY_LOG_H_

/*
 * Thread-safe in-memory log. Write appends every line with a kept flag taken from the level at
 * that moment, and the lines, level and directory all sit behind one mutex. DumpToFile copies the
 * lines out, then escapes, masks and atomically writes the kept ones without holding the lock. The
 * query helpers search every line, kept or not.
 */
#include "recording_memory_log.h"

#include <algorithm>
#include <utility>

#include "atomic_file_writer.h"
#include "credential_mask.h"

namespace host::testing {
namespace {

// One entry is one line of a dump, as in the Linux log.
std::string OneLine(const std::string& text) {
  // Escapes only newline and carriage return: the three characters a, newline, b become the four
  // characters a, backslash, n, b. Every other byte is copied as is.
  std::string line;
  for (const char c : text) {
    line += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  }
  return line;
}

}  // namespace

void RecordingMemoryLog::Write(int32_t module, int32_t mem_level, std::string_view line) {
  std::lock_guard<std::mutex> lock(mu_);
  // The kept flag is fixed here: with level 3, a level-4 line is stored but not kept, and raising
  // the level later does not make it dumpable.
  lines_.push_back(Line{module, mem_level, std::string(line), mem_level <= level_});
}

int32_t RecordingMemoryLog::GetCurrentLogLevel() {
  std::lock_guard<std::mutex> lock(mu_);
  return level_;
}

void RecordingMemoryLog::SetCurrentLogLevel(int32_t mem_level) {
  std::lock_guard<std::mutex> lock(mu_);
  level_ = mem_level;
}

bool RecordingMemoryLog::DumpToFile(const std::string& path) {
  // Lines copies under the lock, so masking and file writing run unlocked; lines written meanwhile
  // miss this dump.
  const std::vector<Line> lines = Lines();
  std::string text;
  for (const Line& line : lines) {
    if (!line.kept) continue;
    // Escaping comes before masking, so the mask sees the one-line text.
    text += MaskCredentials(OneLine(line.text));
    text += '\n';
  }
  return WriteFileAtomically(path, text, 0644);
}

std::string RecordingMemoryLog::LoggerDir() {
  std::lock_guard<std::mutex> lock(mu_);
  return logger_dir_;
}

void RecordingMemoryLog::set_logger_dir(std::string dir) {
  std::lock_guard<std::mutex> lock(mu_);
  logger_dir_ = std::move(dir);
}

std::vector<RecordingMemoryLog::Line> RecordingMemoryLog::Lines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

std::string_view RecordingMemoryLog::TextAfterBracket(std::string_view line) {
  const size_t bracket = line.find("] ");
  // Adding 2 skips both characters of "] ", so "#t#[f] x" yields "x".
  return bracket == std::string_view::npos ? line : line.substr(bracket + 2);
}

bool RecordingMemoryLog::Contains(std::string_view text_after_bracket) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(lines_.begin(), lines_.end(), [text_after_bracket](const Line& line) {
    return TextAfterBracket(line.text) == text_after_bracket;
  });
}

bool RecordingMemoryLog::HasLineEndingWith(std::string_view suffix) const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::any_of(lines_.begin(), lines_.end(), [suffix](const Line& line) {
    // The size check keeps substr in range when the suffix is longer than the line; an empty
    // suffix matches every line.
    return line.text.size() >= suffix.size() &&
           std::string_view(line.text).substr(line.text.size() - suffix.size()) == suffix;
  });
}

size_t RecordingMemoryLog::CountLinesContaining(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<size_t>(std::count_if(lines_.begin(), lines_.end(), [text](const Line& line) {
    // Counts lines, not occurrences, so a line holding the text twice counts once.
    return line.text.find(text) != std::string::npos;
  }));
}

void RecordingMemoryLog::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  // Clears only the lines; the level and logger directory stay as set.
  lines_.clear();
}

}  // namespace host::testing

#include "tsl/memlog.h"

#include <algorithm>
#include <cstring>

#include "service_slot.h"

namespace tsl {
namespace {

host::ServiceSlot<IMemoryLog> g_log;

constexpr size_t kTagLength = 11;

// The longest prefix of `text` of at most `limit` bytes that does not split a character.
size_t CharBoundary(std::string_view text, size_t limit) {
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

int32_t t2m_loglevel(int32_t level) {
  switch (level) {
    case kLogInfo:
      return kMemInfo;
    case kLogWarning:
      return kMemWarning;
    case kLogError:
      return kMemError;
    default:
      return level < kLogInfo ? kMemDebug : kMemFatal;
  }
}

namespace mem_log_file {
int32_t get_current_log_level() {
  IMemoryLog* log = g_log.Get();
  return log != nullptr ? log->GetCurrentLogLevel() : kMemAll;
}
}  // namespace mem_log_file

void get_logger_dir(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  IMemoryLog* log = g_log.Get();
  if (log == nullptr) return;
  const std::string dir = log->LoggerDir();
  if (dir.size() >= size) return;  // a cut path would name another folder
  std::memcpy(buffer, dir.c_str(), dir.size() + 1);
}

std::string MakeLogTag(std::string_view file, int line) {
  const size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : file) hash = (hash ^ c) * 1099511628211ull;
  hash = (hash ^ static_cast<uint64_t>(line)) * 1099511628211ull;
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string tag(kTagLength, 'A');
  for (char& c : tag) {
    c = kAlphabet[hash & 31];
    hash >>= 5;
  }
  return tag;
}

std::string_view QualifiedFunctionName(std::string_view pretty) {
  int depth = 0;
  size_t name_start = 0;
  for (size_t i = 0; i < pretty.size(); ++i) {
    const char c = pretty[i];
    if (c == '<' || c == '[') {
      ++depth;
    } else if (c == '>' || c == ']') {
      depth = std::max(depth - 1, 0);
    } else if (depth == 0 && c == ' ') {
      name_start = i + 1;
    } else if (depth == 0 && c == '(') {
      const std::string_view name = pretty.substr(name_start, i - name_start);
      const bool is_operator = name.size() >= 8 && name.substr(name.size() - 8) == "operator";
      if (!is_operator && !name.empty()) return name;
    }
  }
  return pretty;
}

memlog_site_t::memlog_site_t(const char* file, int line, const char* pretty_function)
    : prefix_("#" + MakeLogTag(file, line) + "#[" +
              std::string(QualifiedFunctionName(pretty_function)) + "] ") {}

memlog_line_t::memlog_line_t(const memlog_stream_t& stream, int32_t level,
                             const memlog_site_t& site)
    : module_(stream.module()), level_(level) {
  *this << site.prefix();
}

memlog_line_t::memlog_line_t(const memlog_stream_t& stream, int32_t level, const char* file,
                             int line, const char* pretty_function)
    : memlog_line_t(stream, level, memlog_site_t(file, line, pretty_function)) {}

memlog_line_t::~memlog_line_t() {
  IMemoryLog* log = g_log.Get();
  if (log != nullptr) log->Write(module_, t2m_loglevel(level_), std::string_view(buffer_, size_));
}

memlog_line_t& memlog_line_t::operator<<(std::string_view text) {
  if (cut_) return *this;
  const size_t room = memlog_stream_t::kLineBufferSize - 1 - size_;
  if (text.size() <= room) {
    std::memcpy(buffer_ + size_, text.data(), text.size());
    size_ += text.size();
  } else {
    const size_t cut = CharBoundary(text, room);
    std::memcpy(buffer_ + size_, text.data(), cut);
    size_ += cut;
    cut_ = true;
  }
  buffer_[size_] = '\0';
  return *this;
}

}  // namespace tsl

namespace host {
void InstallMemoryLog(tsl::IMemoryLog* log) { tsl::g_log.Install(log); }
}  // namespace host

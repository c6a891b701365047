#include "bridge/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvo_diag {

bool LineReader::Read() {
  if (ended_) return false;
  char chunk[64 * 1024];
  const ssize_t n = read(fd_, chunk, sizeof(chunk));
  if (n > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n < 0) fprintf(stderr, "korvo-diag: reading input failed: %s\n", strerror(errno));
  ended_ = true;
  return false;
}

std::optional<std::string> LineReader::NextLine() {
  const size_t end = buffer_.find('\n', consumed_);
  if (end == std::string::npos) {
    if (!ended_ || consumed_ == buffer_.size()) return std::nullopt;
    std::string last = buffer_.substr(consumed_);
    consumed_ = buffer_.size();
    return last;
  }
  std::string line = buffer_.substr(consumed_, end - consumed_);
  consumed_ = end + 1;
  return line;
}

}  // namespace korvo_diag

#include "bridge/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace korvo_diag {

bool LineReader::Read() {
  if (ended_) return false;
  char chunk[64 * 1024];
  const ssize_t n = read(fd_, chunk, sizeof(chunk));
  if (n > 0) {
    buffer_.erase(0, consumed_);
    scanned_ -= consumed_;
    consumed_ = 0;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n < 0) fprintf(stderr, "korvo-diag: reading input failed: %s\n", strerror(errno));
  ended_ = true;
  return false;
}

std::optional<LineReader::Line> LineReader::NextLine() {
  const size_t end = buffer_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = buffer_.size();
    if (discarding_ || scanned_ - consumed_ > max_line_bytes_) {
      Discard(buffer_.size());
      if (ended_) return TakeDiscarded();
      return std::nullopt;
    }
    if (!ended_ || consumed_ == buffer_.size()) return std::nullopt;
    Line last{buffer_.substr(consumed_)};
    consumed_ = scanned_ = buffer_.size();
    return last;
  }
  if (discarding_ || end - consumed_ > max_line_bytes_) {
    Discard(end);
    consumed_ = scanned_ = end + 1;
    return TakeDiscarded();
  }
  Line line{buffer_.substr(consumed_, end - consumed_)};
  consumed_ = scanned_ = end + 1;
  return line;
}

void LineReader::Discard(size_t end) {
  if (!discarding_) {
    fprintf(stderr, "korvo-diag: an input line above %zu bytes was discarded\n", max_line_bytes_);
    discarded_beginning_ =
        buffer_.substr(consumed_, std::min(end - consumed_, kKeptBeginningBytes));
  }
  discarding_ = true;
  consumed_ = scanned_ = end;
}

LineReader::Line LineReader::TakeDiscarded() {
  discarding_ = false;
  Line line{std::move(discarded_beginning_), true};
  discarded_beginning_.clear();
  return line;
}

}  // namespace korvo_diag

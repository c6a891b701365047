// LineReader: splits what arrives on a file descriptor into lines, without blocking: the owner
// calls Read() when the descriptor is readable and takes the complete lines with NextLine().
// A line longer than the cap is discarded with one stderr line, and the lines after it go on;
// only its beginning is kept, so that its sender can be told. Each byte is searched for the
// line break once, and no line is held whole beyond the cap.
//
// Thread-safety: one thread. The descriptor is not owned.
#ifndef APP_LINE_READER_H_
#define APP_LINE_READER_H_

#include <cstddef>
#include <optional>
#include <string>

namespace korvo_diag {

class LineReader {
 public:
  struct Line {
    std::string text;        // without its "\n"; only the first bytes when `oversized`
    bool oversized = false;  // the line was above the cap and is not handed out
  };

  // How much of a discarded line is kept: enough for the members a text opens with.
  static constexpr size_t kKeptBeginningBytes = 64 << 10;

  LineReader(int fd, size_t max_line_bytes) : fd_(fd), max_line_bytes_(max_line_bytes) {}

  // One read() of what is available. False once the input has ended (or failed).
  bool Read();
  // The next line; at the end of input also a last line without a "\n".
  std::optional<Line> NextLine();
  bool ended() const { return ended_; }
  // True when the input has ended and every line has been taken.
  bool Exhausted() const { return ended_ && !discarding_ && buffer_.size() == consumed_; }

 private:
  // Drops the line in progress up to `end`, keeping its beginning; told on stderr once per line.
  void Discard(size_t end);
  // The discarded line, now ended.
  Line TakeDiscarded();

  const int fd_;
  const size_t max_line_bytes_;
  std::string buffer_;
  size_t consumed_ = 0;      // bytes of buffer_ already handed out or dropped
  size_t scanned_ = 0;       // bytes of buffer_ known to hold no line break after consumed_
  bool discarding_ = false;  // the line in progress is too long and goes nowhere
  std::string discarded_beginning_;
  bool ended_ = false;
};

}  // namespace korvo_diag

#endif  // APP_LINE_READER_H_

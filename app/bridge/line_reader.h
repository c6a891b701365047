// LineReader: splits what arrives on a file descriptor into lines, without blocking: the owner
// calls Read() when the descriptor is readable and takes the complete lines with NextLine().
//
// Thread-safety: one thread. The descriptor is not owned.
#ifndef APP_LINE_READER_H_
#define APP_LINE_READER_H_

#include <optional>
#include <string>

namespace korvo_diag {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // One read() of what is available. False once the input has ended (or failed).
  bool Read();
  // The next line without its "\n"; at the end of input also a last line without one.
  std::optional<std::string> NextLine();
  bool ended() const { return ended_; }
  // True when the input has ended and every line has been taken.
  bool Exhausted() const { return ended_ && buffer_.size() == consumed_; }

 private:
  const int fd_;
  std::string buffer_;
  size_t consumed_ = 0;  // bytes of buffer_ already handed out
  bool ended_ = false;
};

}  // namespace korvo_diag

#endif  // APP_LINE_READER_H_

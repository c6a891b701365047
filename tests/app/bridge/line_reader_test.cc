// The bridge's line reader: lines above the cap are dropped alone, in one piece or many, and
// told by their beginning.
#include "bridge/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korvo_diag {
namespace {

// Feeds `pieces` through a pipe one read at a time and returns every line handed out, those
// above the cap as "!" and their beginning.
std::vector<std::string> LinesOf(const std::vector<std::string>& pieces, size_t cap) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  LineReader reader(fds[0], cap);
  std::vector<std::string> lines;
  const auto take = [&] {
    while (auto line = reader.NextLine()) {
      lines.push_back(line->oversized ? "!" + line->text : line->text);
    }
  };
  for (const std::string& piece : pieces) {
    EXPECT_EQ(write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
    EXPECT_TRUE(reader.Read());
    take();
  }
  close(fds[1]);
  while (reader.Read()) take();
  take();
  EXPECT_TRUE(reader.Exhausted());
  close(fds[0]);
  return lines;
}

TEST(LineReaderTest, LinesAboveTheCapAreDroppedAndTheRestGoesOn) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } kCases[] = {
      {"at the cap", {"abcd\nx\n"}, {"abcd", "x"}},
      {"above it, whole", {"abcde\nx\n"}, {"!abcde", "x"}},
      {"above it, in pieces", {"ab", "cde", "fgh", "i\nx", "\n"}, {"!abcde", "x"}},
      {"above it, last and unended", {"x\nabc", "de"}, {"x", "!abcde"}},
      {"two long in a row", {"abcdef\nghijkl", "m\nyz"}, {"!abcdef", "!ghijkl", "yz"}},
      {"empty lines stay", {"\n\nab\n"}, {"", "", "ab"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LinesOf(c.pieces, 4), c.lines);
  }
}

TEST(LineReaderTest, KeepsOnlyTheBeginningOfAHugeLine) {
  const std::string huge = "{\"jsCallId\":\"c1\"" + std::string(1 << 20, ' ') + "}";
  const std::string input = huge + "\nnext\n";
  std::vector<std::string> pieces;  // each fits the pipe
  for (size_t at = 0; at < input.size(); at += 32 << 10)
    pieces.push_back(input.substr(at, 32 << 10));
  const std::vector<std::string> lines = LinesOf(pieces, 100000);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "!" + huge.substr(0, LineReader::kKeptBeginningBytes));
  EXPECT_EQ(lines[1], "next");
}

}  // namespace
}  // namespace korvo_diag

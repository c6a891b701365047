// The host's line reader over input that arrives in pieces of any size: the lines it hands
// out, joined again with "\n", must be exactly what was written, less the lines above the cap;
// each of those is told by its beginning: at least what reached the cap, at most the kept bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte sets the size of the pieces the input arrives in, the second the cap.
  const size_t piece = 1 + data[0] % 64;
  const size_t cap = data[1];
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return 0;

  korvo_diag::LineReader reader(fds[0], cap);
  std::string joined;
  std::vector<std::string> beginnings;
  bool first = true;
  const auto take_lines = [&] {
    while (const auto line = reader.NextLine()) {
      if (line->text.find('\n') != std::string::npos) __builtin_trap();
      if (line->oversized) {
        beginnings.push_back(line->text);
        continue;
      }
      if (line->text.size() > cap) __builtin_trap();
      joined += (first ? "" : "\n") + line->text;
      first = false;
    }
  };
  for (size_t at = 0; at < input.size(); at += piece) {
    const std::string chunk = input.substr(at, piece);
    if (write(fds[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
      __builtin_trap();
    }
    if (!reader.Read()) __builtin_trap();
    take_lines();
  }
  close(fds[1]);
  while (reader.Read()) take_lines();
  take_lines();
  close(fds[0]);

  // A final "\n" ends the last line without starting another.
  std::string expected;
  std::vector<std::string> oversized;
  bool first_kept = true;
  for (size_t at = 0; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    if (end - at <= cap) {
      expected += (first_kept ? "" : "\n") + input.substr(at, end - at);
      first_kept = false;
    } else {
      oversized.push_back(input.substr(at, end - at));
    }
    at = end + 1;
  }
  if (!reader.Exhausted() || joined != expected || beginnings.size() != oversized.size()) {
    __builtin_trap();
  }
  constexpr size_t kKept = korvo_diag::LineReader::kKeptBeginningBytes;
  for (size_t i = 0; i < oversized.size(); ++i) {
    const std::string& told = beginnings[i];
    if (oversized[i].compare(0, told.size(), told) != 0 || told.size() > kKept ||
        told.size() < std::min(cap + 1, kKept)) {
      __builtin_trap();
    }
  }
  return 0;
}

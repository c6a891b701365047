#include "system/one_line.h"

#include <algorithm>

namespace host::linux_host {

std::string OneLine(std::string_view text) {
  // One pass of plain comparisons: find_first_of tests each character against the set.
  const auto breaks_line = [](char c) { return c == '\n' || c == '\r'; };
  if (std::none_of(text.begin(), text.end(), breaks_line)) return std::string(text);
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace host::linux_host

// Outside input on stderr: no control character reaches the terminal.
#include "module_host/printable_text.h"

#include <gtest/gtest.h>

namespace korvo_diag {
namespace {

TEST(PrintableTextTest, EscapesEveryControlCharacterAndKeepsTheRest) {
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"plain {\"a\":1} äß", "plain {\"a\":1} äß"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"csi \xc2\x9b"
       "31m, nbsp \xc2\xa0",
       "csi \\xc2\\x9b31m, nbsp \xc2\xa0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(PrintableText(c.in), c.out);
}

}  // namespace
}  // namespace korvo_diag

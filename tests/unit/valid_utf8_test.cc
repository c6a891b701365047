// Text from outside made valid UTF-8: one U+FFFD per maximal malformed subpart, and the bytes
// after it kept.
#include "korvotext/valid_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ValidUtf8Test, ReplacesEachMaximalMalformedSubpartAndKeepsTheRest) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const struct {
    const char* what;
    std::string in;
    std::string out;
  } kCases[] = {
      {"ASCII", "host-1.example", "host-1.example"},
      {"every length", "\xC3\xBC \xE2\x9C\x93 \xF0\x9F\x98\x80",
       "\xC3\xBC \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"U+FFFD itself", R, R},
      {"a lead byte before a quote", "ok\xC0\"x", "ok" + R + "\"x"},
      {"an overlong form", "\xC0\xAF", R + R},
      {"an overlong three-byte form", "\xE0\x80\xAF", R + R + R},
      {"a surrogate", "\xED\xA0\x80z", R + R + R + "z"},
      {"a cut four-byte sequence", "\xF0\x9F\x98z", R + "z"},
      {"a cut sequence at the end", "a\xE2\x9C", "a" + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"a lone continuation byte",
       "\x80"
       "a",
       R + "a"},
      {"bytes never in UTF-8", "\xFE\xFF", R + R},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(korvotext::ValidUtf8(c.in), c.out);
    EXPECT_EQ(korvotext::IsValidUtf8(c.in), c.in == c.out);
  }
}

}  // namespace

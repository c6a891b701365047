// Refused requests on stderr: the first of a reason at once, the rest counted per second.
#include "serve/refusal_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace korvo_diag {
namespace {

TEST(RefusalSummaryTest, TellsTheFirstAtOnceAndCountsTheRest) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  RefusalSummary::Clock::time_point now{};
  RefusalSummary summary(out, [&] { return now; });

  for (int i = 0; i < 500; ++i) summary.Note(403, "No cookie.");
  summary.Note(404, "No such page.");
  now += RefusalSummary::kPeriod;
  summary.Note(403, "No cookie.");
  summary.Note(403, "No cookie.");
  summary.Flush();
  summary.Flush();
  fclose(out);
  EXPECT_EQ(std::string(text, size),
            "korvo-diag: refused a request (403): No cookie.\n"
            "korvo-diag: refused a request (404): No such page.\n"
            "korvo-diag: refused 500 more requests (403): No cookie.\n"
            "korvo-diag: refused 1 more request (403): No cookie.\n");
  free(text);
}

}  // namespace
}  // namespace korvo_diag

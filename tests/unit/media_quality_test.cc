// The E-model estimate against the table the issue fixes (RTT, jitter, loss -> R, MOS, band).
#include "providers/media_quality.h"

#include <gtest/gtest.h>

#include <string>

namespace diagnostic {
namespace {

TEST(MediaQualityTest, TableOfPaths) {
  struct Row {
    double rtt, jitter, loss, r, mos;
    const char* band;
  } rows[] = {
      {0, 0, 0, 93.0, 4.40, "good"},    {25.2, 2.4, 2, 87.2, 4.26, "good"},
      {150, 20, 1, 82.7, 4.12, "good"}, {200, 30, 3, 70.7, 3.63, "fair"},
      {300, 30, 3, 60.7, 3.14, "poor"}, {50, 5, 10, 66.5, 3.43, "poor"},
      {400, 50, 30, -20.8, 1.0, "bad"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.rtt) + " ms, " + std::to_string(row.jitter) + " ms, " +
                 std::to_string(row.loss) + " %");
    const CallQuality quality = EstimateCallQuality(row.rtt, row.jitter, row.loss);
    EXPECT_NEAR(quality.r, row.r, 0.1);
    EXPECT_NEAR(quality.mos, row.mos, 0.01);
    EXPECT_STREQ(quality.band, row.band);
  }
}

}  // namespace
}  // namespace diagnostic

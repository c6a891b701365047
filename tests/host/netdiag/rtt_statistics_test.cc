// The running figures of mtr and multi-ping against sequences worked out by hand.
#include "netdiag/rtt_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host::linux_host::netdiag {
namespace {

struct Reply {
  double rtt_ms;
  const char* from;
};

struct StatisticsCase {
  const char* name;
  int sent;
  std::vector<Reply> replies;
  double loss, best, worst, average, last_jitter, worst_jitter, std_dev;
  std::vector<std::string> repliers;
};

TEST(RttStatisticsTest, MatchesHandWorkedSequences) {
  const std::vector<StatisticsCase> cases = {
      {"nothing sent", 0, {}, 0, 0, 0, 0, 0, 0, 0, {}},
      {"all lost", 4, {}, 100, 0, 0, 0, 0, 0, 0, {}},
      {"one reply", 1, {{5, "a"}}, 0, 5, 5, 5, 0, 0, 0, {"a"}},
      // 10, 14, 12: mean 12; deviations -2, 2, 0 -> sample variance 8 / 2 = 4.
      // Jitters |14-10| = 4, |12-14| = 2.
      {"three replies of four",
       4,
       {{10, "a"}, {14, "a"}, {12, "a"}},
       25,
       10,
       14,
       12,
       2,
       4,
       2,
       {"a"}},
      // 1, 3, 3, 1: mean 2, squares 1+1+1+1 = 4 -> 4 / 3. Jitters 2, 0, 2.
      {"load-balanced hop",
       5,
       {{1, "a"}, {3, "b"}, {3, "a"}, {1, "c"}},
       20,
       1,
       3,
       2,
       2,
       2,
       1.1547005383792515,
       {"a", "b", "c"}},
  };
  for (const StatisticsCase& c : cases) {
    SCOPED_TRACE(c.name);
    RttStatistics statistics;
    for (int i = 0; i < c.sent; ++i) statistics.AddSent();
    for (const Reply& reply : c.replies) statistics.AddReply(reply.rtt_ms, reply.from);
    EXPECT_EQ(statistics.sent(), static_cast<uint32_t>(c.sent));
    EXPECT_EQ(statistics.received(), c.replies.size());
    EXPECT_DOUBLE_EQ(statistics.LossPercent(), c.loss);
    EXPECT_DOUBLE_EQ(statistics.best(), c.best);
    EXPECT_DOUBLE_EQ(statistics.worst(), c.worst);
    EXPECT_DOUBLE_EQ(statistics.average(), c.average);
    EXPECT_DOUBLE_EQ(statistics.last_jitter(), c.last_jitter);
    EXPECT_DOUBLE_EQ(statistics.worst_jitter(), c.worst_jitter);
    EXPECT_NEAR(statistics.StandardDeviation(), c.std_dev, 1e-12);
    EXPECT_EQ(statistics.repliers(), c.repliers);
  }
}

}  // namespace
}  // namespace host::linux_host::netdiag

// The media measurement's plan on a virtual clock: even pacing, and the figures of a path
// played out probe by probe (answers, losses, late, duplicated and reordered answers).
#include "media/media_stream.h"

#include <gtest/gtest.h>

namespace host::linux_host::media {
namespace {

using std::chrono::milliseconds;
using Clock = MediaStream::Clock;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

TEST(MediaStreamTest, ProbesGoEvenlyAndLateWakeUpsDoNotShiftTheRest) {
  MediaStream stream({50, 2, milliseconds(750)}, kStart);
  EXPECT_EQ(stream.total(), 100u);
  Clock::time_point previous;
  for (uint32_t i = 0; i < 100; ++i) {
    const std::optional<Clock::time_point> due = stream.NextSendAt();
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(*due - kStart, milliseconds(20 * i)) << "probe " << i;
    if (i > 0) {
      EXPECT_EQ(*due - previous, milliseconds(20));
    }
    previous = *due;
    // Every tenth send is 15 ms late; the following ones stay on the grid.
    EXPECT_EQ(stream.TakeProbe(*due + milliseconds(i % 10 == 0 ? 15 : 0)), i);
  }
  EXPECT_FALSE(stream.NextSendAt().has_value());
}

TEST(MediaStreamTest, FiguresOfAPlayedPath) {
  MediaStream stream({10, 1, milliseconds(500)}, kStart);
  // rtts in ms by probe; -1 lost.
  const int rtt[10] = {20, 30, 20, -1, 40, 20, 20, -1, 30, 20};
  for (int i = 0; i < 10; ++i) stream.TakeProbe(kStart + milliseconds(100 * i));
  // Probe 2's answer comes before probe 1's: reordered once.
  const int order[10] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9};
  for (int i : order) {
    if (rtt[i] >= 0) stream.OnAnswer(i, kStart + milliseconds(100 * i + rtt[i]));
  }
  stream.OnAnswer(5, kStart + milliseconds(560));   // duplicated
  stream.OnAnswer(99, kStart + milliseconds(560));  // not ours
  stream.Expire(kStart + milliseconds(1300));       // 3 is lost by now, 7 not yet
  stream.OnAnswer(3, kStart + milliseconds(1310));  // late
  stream.Expire(kStart + milliseconds(1700));
  EXPECT_TRUE(stream.Done());
  const MediaStatistics stats = stream.Statistics();
  EXPECT_EQ(stats.sent, 10u);
  EXPECT_EQ(stats.received, 8u);
  EXPECT_EQ(stats.lost, 2u);
  EXPECT_DOUBLE_EQ(stats.loss, 20.0);
  EXPECT_EQ(stats.reordered, 1u);
  EXPECT_EQ(stats.duplicated, 1u);
  EXPECT_EQ(stats.late, 1u);
  EXPECT_DOUBLE_EQ(stats.rtt_min, 20.0);
  EXPECT_DOUBLE_EQ(stats.rtt_max, 40.0);
  EXPECT_DOUBLE_EQ(stats.rtt_avg, 25.0);
  // Arrival order 20, 20, 30, 40, 20, 20, 30, 20: differences 0 10 10 20 0 10 10.
  EXPECT_DOUBLE_EQ(stats.jitter, 8.57);
  const std::vector<MediaSample> samples = stream.TakeSamples();
  ASSERT_EQ(samples.size(), 10u);
  EXPECT_EQ(samples[1].seq, 2u);
  EXPECT_FALSE(samples[8].rtt.has_value());  // 3, settled lost at 1300 ms
  EXPECT_TRUE(stream.TakeSamples().empty());
}

TEST(MediaStreamTest, NothingAnsweredIsAllLostAndNotDoneBeforeTheLastWait) {
  MediaStream stream({5, 1, milliseconds(750)}, kStart);
  while (std::optional<Clock::time_point> due = stream.NextSendAt()) stream.TakeProbe(*due);
  stream.Expire(kStart + milliseconds(1549));
  EXPECT_FALSE(stream.Done());
  EXPECT_EQ(stream.NextExpiryAt(), kStart + milliseconds(1550));
  stream.Expire(kStart + milliseconds(1550));
  EXPECT_TRUE(stream.Done());
  EXPECT_FALSE(stream.AnyAnswer());
  EXPECT_EQ(stream.Statistics().lost, 5u);
  EXPECT_DOUBLE_EQ(stream.Statistics().loss, 100.0);
}

}  // namespace
}  // namespace host::linux_host::media

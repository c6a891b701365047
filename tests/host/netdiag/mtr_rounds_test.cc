// The mtr plan on a virtual clock: a simulated path answers (or not) each probe after a set
// time, a probe without an answer within its wait settles as lost, and the test reads the send
// times and every round's records.
#include "netdiag/mtr_rounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace host::linux_host::netdiag {
namespace {

using std::chrono::milliseconds;
using TimePoint = MtrRounds::Clock::time_point;

constexpr milliseconds kInterval{1000};
constexpr milliseconds kWait{2000};
const TimePoint kStart{};

const std::string kR1 = "198.18.1.1", kR2 = "198.18.2.2", kServer = "198.18.3.2";

// What answers the probe of `round` at `ttl`, after how long; none for silence.
struct Answer {
  std::string from;
  milliseconds after{10};
  bool target = false;
};
using Path = std::function<std::optional<Answer>(int round, int ttl)>;

// Three hops, the server third; `silent` TTLs never answer (the server's TTL silences it).
Path Chain(std::vector<int> silent = {}) {
  return [silent](int, int ttl) -> std::optional<Answer> {
    for (int s : silent) {
      if (ttl == s || (s == 3 && ttl > 3)) return std::nullopt;
    }
    if (ttl == 1) return Answer{kR1};
    if (ttl == 2) return Answer{kR2};
    return Answer{kServer, milliseconds(10), true};
  };
}

struct Sent {
  TimePoint at;
  MtrRounds::Probe probe;
};

struct Simulated {
  std::vector<Sent> sent;
  std::vector<std::vector<PacketSniffResult>> rounds;
  TimePoint ended;

  const PacketSniffResult& Last(int hop) const {
    return rounds.back()[static_cast<size_t>(hop - 1)];
  }
};

// Drives the plan as the prober loop would: each step runs whichever comes first, the next
// slot or the earliest outcome (an answer, or the end of a probe's wait).
Simulated Simulate(const Path& path, int rounds) {
  MtrRounds plan({rounds, kInterval, 30}, kStart);
  std::multimap<TimePoint, std::pair<MtrRounds::Probe, ProbeOutcome>> outcomes;
  Simulated run;
  while (!plan.Done()) {
    const std::optional<TimePoint> slot = plan.NextSlotAt();
    const bool outcome_first = !outcomes.empty() && (!slot || outcomes.begin()->first < *slot);
    if (!slot && outcomes.empty()) {
      ADD_FAILURE() << "nothing left to wait for, yet not done";
      break;
    }
    if (outcome_first) {
      const auto next = outcomes.begin();
      run.ended = next->first;
      plan.Settle(next->second.first, next->second.second);
      outcomes.erase(next);
      while (auto records = plan.TakeSettledRound()) run.rounds.push_back(*records);
      continue;
    }
    const std::optional<MtrRounds::Probe> probe = plan.TakeSlot();
    if (!probe) continue;
    run.sent.push_back({*slot, *probe});
    ProbeOutcome outcome;
    milliseconds after = kWait;
    const std::optional<Answer> answer = path(probe->round, probe->ttl);
    // An answer later than the wait finds its probe already given up.
    if (answer && answer->after < kWait) {
      after = answer->after;
      outcome.status = answer->target ? kProbeReply : kProbeTimeExceeded;
      outcome.from = answer->from;
      outcome.from_target = answer->target;
      outcome.rtt_ms = static_cast<double>(after.count());
    }
    outcomes.emplace(*slot + after, std::make_pair(*probe, outcome));
  }
  return run;
}

std::vector<uint32_t> Indexes(const std::vector<PacketSniffResult>& records) {
  std::vector<uint32_t> indexes;
  for (const PacketSniffResult& record : records) indexes.push_back(record.index);
  return indexes;
}

TEST(MtrRoundsTest, RoundsStartEveryIntervalWithTheirProbesSpreadOverIt) {
  // Round 0 does not know the path yet: TTL 1.. up to the unknown-hop bound, spaced by
  // interval / 12, until the server answers TTL 3 (10 ms after its send, before TTL 4's slot at
  // 250 ms). Later rounds probe TTL 1 to 3, a third of an interval apart.
  const Simulated run = Simulate(Chain(), 3);
  std::vector<std::pair<int64_t, int>> sends;  // ms, TTL
  for (const Sent& s : run.sent) {
    sends.emplace_back(std::chrono::duration_cast<milliseconds>(s.at - kStart).count(),
                       s.probe.ttl);
  }
  const std::vector<std::pair<int64_t, int>> expected = {
      {0, 1}, {83, 2}, {166, 3}, {1000, 1}, {1333, 2}, {1666, 3}, {2000, 1}, {2333, 2}, {2666, 3}};
  EXPECT_EQ(sends, expected);
  ASSERT_EQ(run.rounds.size(), 3u);
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(run.ended - kStart), milliseconds(2676))
      << "the last reply ends the run";
}

TEST(MtrRoundsTest, ASilentDestinationEndsOneWaitAfterTheLastRound) {
  constexpr int kRounds = 5;
  const Simulated run = Simulate(Chain({3}), kRounds);
  // Probing goes kMaxUnknownHops past hop 2 every round, never further.
  int highest = 0;
  for (const Sent& s : run.sent) highest = std::max(highest, s.probe.ttl);
  EXPECT_EQ(highest, 2 + MtrRounds::kMaxUnknownHops);
  // Round 0 starts before any hop answered.
  EXPECT_EQ(run.sent.size(), static_cast<size_t>(MtrRounds::kMaxUnknownHops +
                                                 (kRounds - 1) * (2 + MtrRounds::kMaxUnknownHops)));
  ASSERT_FALSE(run.sent.empty());
  EXPECT_LE(run.ended - run.sent.back().at, kWait);
  EXPECT_LE(run.ended - kStart, kInterval * kRounds + kWait);
}

struct PatternCase {
  const char* name;
  Path path;
  // Per hop of the last round: replier ("" for none), loss, destination.
  std::vector<std::tuple<std::string, double, bool>> hops;
};

TEST(MtrRoundsTest, EveryRoundReportsEveryHopUpToTheDestination) {
  constexpr int kRounds = 4;
  const std::vector<PatternCase> cases = {
      {"responsive", Chain(), {{kR1, 0, false}, {kR2, 0, false}, {kServer, 0, true}}},
      {"silent destination: one trailing silent hop",
       Chain({3}),
       {{kR1, 0, false}, {kR2, 0, false}, {"", 100, false}}},
      {"silent middle router", Chain({1}), {{"", 100, false}, {kR2, 0, false}, {kServer, 0, true}}},
      {"destination drops the first probe: a loss at its hop, no hop beyond",
       [](int round, int ttl) -> std::optional<Answer> {
         if (round == 0 && ttl == 3) return std::nullopt;
         return Chain()(round, ttl);
       },
       {{kR1, 0, false}, {kR2, 0, false}, {kServer, 25, true}}},
      {"a reply after the wait counts as lost",
       [](int round, int ttl) -> std::optional<Answer> {
         if (round == 1 && ttl == 2) return Answer{kR2, kWait + milliseconds(1)};
         return Chain()(round, ttl);
       },
       {{kR1, 0, false}, {kR2, 25, false}, {kServer, 0, true}}},
      {"an ICMP error of an earlier round counts for its own hop",
       [](int round, int ttl) -> std::optional<Answer> {
         if (round == 0 && ttl == 1) return Answer{kR1, milliseconds(1500)};
         return Chain()(round, ttl);
       },
       {{kR1, 0, false}, {kR2, 0, false}, {kServer, 0, true}}},
      {"nothing answers: hop 1 shown silent",
       [](int, int) -> std::optional<Answer> { return std::nullopt; },
       {{"", 100, false}}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Simulated run = Simulate(c.path, kRounds);
    ASSERT_EQ(run.rounds.size(), static_cast<size_t>(kRounds));
    std::vector<uint32_t> all_hops;
    for (size_t hop = 1; hop <= c.hops.size(); ++hop)
      all_hops.push_back(static_cast<uint32_t>(hop));
    for (const auto& round : run.rounds) EXPECT_EQ(Indexes(round), all_hops);
    for (size_t i = 0; i < c.hops.size(); ++i) {
      SCOPED_TRACE("hop " + std::to_string(i + 1));
      const auto& [from, loss, destination] = c.hops[i];
      const PacketSniffResult& hop = run.Last(static_cast<int>(i + 1));
      EXPECT_EQ(hop.ip_list,
                from.empty() ? std::vector<std::string>{} : std::vector<std::string>{from});
      EXPECT_EQ(hop.sent, static_cast<uint32_t>(kRounds));
      EXPECT_EQ(hop.lost, loss);
      EXPECT_EQ(hop.is_destination, destination);
      if (from.empty()) {
        EXPECT_EQ(hop.status, kProbeNoReply);
        EXPECT_EQ(hop.description.value_or(""), kNoReplyText);
      } else {
        EXPECT_EQ(hop.status, destination ? kProbeReply : kProbeTimeExceeded);
      }
    }
  }
}

TEST(MtrRoundsTest, TheDestinationBehindSilentTtlsShowsOnceTheyProvedSilent) {
  struct Case {
    const char* name;
    Path path;
    std::vector<size_t> hops_per_round;
  } cases[] = {
      // Round 0's report waits for its TTL-2 probe's wait (2.08 s), when only one TTL-2 probe
      // has settled; round 2's, at 4.33 s, sees the third.
      {"silent router before the destination", Chain({2}), {2, 2, 3, 3, 3}},
      // The server's hop at TTL 3 drops rounds 0 and 1 (TTL 4 answers instead): hop 4 never
      // shows, and hop 3 stands silent until the server answers it.
      {"destination losing its first probes",
       [](int round, int ttl) -> std::optional<Answer> {
         if (round < 2 && ttl == 3) return std::nullopt;
         return Chain()(round, ttl);
       },
       {3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Simulated run = Simulate(c.path, 5);
    std::vector<size_t> hops_per_round;
    for (const auto& round : run.rounds) hops_per_round.push_back(round.size());
    EXPECT_EQ(hops_per_round, c.hops_per_round);
    EXPECT_TRUE(run.Last(3).is_destination);
    for (const auto& round : run.rounds) {
      for (const PacketSniffResult& hop : round) {
        if (hop.is_destination) {
          EXPECT_EQ(hop.index, 3u);
        }
      }
    }
  }
}

TEST(MtrRoundsTest, StatisticsCountOnlyTheProbesOfTheirOwnTtl) {
  // Hop 2 answers in 30 ms, hop 1 in 10 ms, except round 0's hop-1 answer, which comes 1.5 s
  // late, during round 1. The server takes 200 ms: round 0 sends TTL 4 and 5 before its answer
  // to TTL 3 is back, and the server answers those too.
  const Simulated run = Simulate(
      [](int round, int ttl) -> std::optional<Answer> {
        if (ttl == 1) return Answer{kR1, milliseconds(round == 0 ? 1500 : 10)};
        if (ttl == 2) return Answer{kR2, milliseconds(30)};
        return Answer{kServer, milliseconds(200), true};
      },
      3);
  const PacketSniffResult& hop1 = run.Last(1);
  EXPECT_EQ(hop1.worst_rtt.value_or(0), 1500);
  EXPECT_EQ(hop1.best_rtt.value_or(0), 10);
  EXPECT_NEAR(hop1.rtt, (1500 + 10 + 10) / 3.0, 1e-9);
  const PacketSniffResult& hop2 = run.Last(2);
  EXPECT_EQ(hop2.rtt, 30);
  EXPECT_EQ(hop2.std_dev.value_or(-1), 0);
  const PacketSniffResult& server = run.Last(3);
  EXPECT_EQ(server.sent, 3u) << "probes at TTL 4 and up are not the server's hop";
  EXPECT_EQ(server.rtt, 200);
  int highest = 0;
  for (const Sent& s : run.sent) highest = std::max(highest, s.probe.ttl);
  EXPECT_EQ(highest, 5);
}

}  // namespace
}  // namespace host::linux_host::netdiag

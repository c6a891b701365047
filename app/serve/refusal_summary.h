// RefusalSummary: stderr lines for refused requests that any web page can cause at will. The
// first refusal of a reason is told at once; further ones within the next second are counted
// and told as one line when the next of that reason comes after the second, or at Flush().
//
// Thread-safety: one thread (the server's). The stream is not owned.
#ifndef APP_REFUSAL_SUMMARY_H_
#define APP_REFUSAL_SUMMARY_H_

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace korvo_diag {

class RefusalSummary {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kPeriod{1};

  explicit RefusalSummary(FILE* out, std::function<Clock::time_point()> now = Clock::now)
      : out_(out), now_(std::move(now)) {}

  // `reason` is the server's own words, never outside input.
  void Note(int status, const std::string& reason);
  // Tells the counts not told yet.
  void Flush();

 private:
  struct Tally {
    Clock::time_point told_at;
    size_t untold = 0;
  };
  void TellUntold(const std::string& key, Tally* tally);

  FILE* const out_;
  const std::function<Clock::time_point()> now_;
  std::map<std::string, Tally> tallies_;  // by "(status): reason"
};

}  // namespace korvo_diag

#endif  // APP_REFUSAL_SUMMARY_H_

#include "serve/refusal_summary.h"

namespace korvo_diag {

void RefusalSummary::Note(int status, const std::string& reason) {
  const std::string key = "(" + std::to_string(status) + "): " + reason;
  const Clock::time_point now = now_();
  const auto found = tallies_.find(key);
  if (found == tallies_.end()) {
    fprintf(out_, "korvo-diag: refused a request %s\n", key.c_str());
    tallies_[key].told_at = now;
    return;
  }
  Tally& tally = found->second;
  ++tally.untold;
  if (now - tally.told_at >= kPeriod) {
    TellUntold(key, &tally);
    tally.told_at = now;
  }
}

void RefusalSummary::Flush() {
  for (auto& [key, tally] : tallies_) TellUntold(key, &tally);
}

void RefusalSummary::TellUntold(const std::string& key, Tally* tally) {
  if (tally->untold == 0) return;
  fprintf(out_, "korvo-diag: refused %zu more request%s %s\n", tally->untold,
          tally->untold == 1 ? "" : "s", key.c_str());
  tally->untold = 0;
}

}  // namespace korvo_diag

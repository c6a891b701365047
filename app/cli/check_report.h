// CheckReport: the connection check's messages as a report a person can paste into a ticket.
// A start line, a row per step (verdict, step, target, the finding in words, and what to do
// under each row that is not fine), then the verdict with the finding that decided it.
//
// Rows are printed as their steps end, but always in the plan's order: a row that ends early
// waits for the rows above it. The output is then the same on a terminal and in a file, a
// printed row never moves, and a person watching still sees the check advance.
//
// Thread-safety: main thread only. The output is not owned.
#ifndef APP_CHECK_REPORT_H_
#define APP_CHECK_REPORT_H_

#include <json/json.h>

#include <cstddef>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "cli/check_output.h"

namespace korvo_diag {

class CheckReport : public CheckOutput {
 public:
  // `colour`: ANSI colours for the verdicts. `started` heads the report (the local time).
  CheckReport(FILE* output, bool colour, std::string started);

  void OnMessage(const std::string& text, const Json::Value& data) override;
  // Prints what is known and not printed yet.
  void Finish(bool stopped) override;

 private:
  struct Row {
    std::string step;
    std::string target;
    Json::Value outcome;  // the step's message once it ended; null before
    bool printed = false;
  };

  void OnPlan(const Json::Value& plan);
  void OnStep(const Json::Value& step);
  void OnReport(const Json::Value& report);
  void PrintReadyRows();
  void PrintRow(const Row& row);
  void PrintVerdict(const Json::Value& report);
  std::string Paint(const std::string& text, const char* colour) const;
  std::string VerdictCell(const std::string& verdict) const;

  FILE* const output_;
  const bool colour_;
  const std::string started_;
  std::vector<Row> rows_;
  size_t next_row_ = 0;
  // Advice already printed: rows skipped for one cause say what to do about it once.
  std::set<std::string> advised_;
  size_t target_width_ = 0;
  bool planned_ = false;
  bool reported_ = false;
  bool finished_ = false;
};

}  // namespace korvo_diag

#endif  // APP_CHECK_REPORT_H_

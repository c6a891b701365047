/*
 * Builds the readable check report from the module's update messages. The plan message fixes the
 * rows and the target column's width and prints the start line and the column heads. Each step
 * message fills its row's outcome, and PrintReadyRows prints rows in plan order up to the first
 * one still open. The report message fills outcomes still missing and prints the rest and the
 * closing verdict; Finish, when no report came, prints every unprinted row and how many had ended.
 */
#include "cli/check_report.h"

#include <algorithm>
#include <utility>

#include "cli/check_report_text.h"

namespace korvo_diag {
namespace {

// Column widths: the verdict cell fits "stopped" and "broken" with room, and the step column is
// padded to 9 and then gets one separating space.
constexpr size_t kVerdictWidth = 8;
constexpr size_t kStepWidth = 9;
// A longer target pushes its own row's finding to the right rather than every row's.
constexpr size_t kMaxTargetWidth = 40;

// Each known verdict gets its own ANSI SGR parameter, and anything else, such as "stopped", gets a
// fourth.
const char* ColourOf(const std::string& verdict) {
  if (verdict == "fine") return "32";
  if (verdict == "look") return "33";
  if (verdict == "broken") return "1;31";
  return "2";
}

// Pads on the right only and never cuts a longer text.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string StringOf(const Json::Value& value) {
  return value.isString() ? value.asString() : std::string();
}

// Figures are an object; anything else is read as none.
const Json::Value& FiguresOf(const Json::Value& outcome) {
  // Static because a reference is returned: a local default would be gone when the caller reads
  // it.
  static const Json::Value kNone(Json::objectValue);
  const Json::Value& figures = outcome["figures"];
  return figures.isObject() ? figures : kNone;
}

}  // namespace

CheckReport::CheckReport(FILE* output, bool colour, std::string started)
    : output_(output), colour_(colour), started_(std::move(started)) {}

void CheckReport::OnMessage(const std::string& /*text*/, const Json::Value& data) {
  // Only update messages count, and nothing is printed once the verdict or Finish has ended the
  // report.
  if (finished_ || data["msg_type"] != "update") return;
  const Json::Value& payload = data["payload"];
  if (!payload.isObject()) return;
  const std::string phase = StringOf(payload["phase"]);
  if (phase == "plan") {
    OnPlan(payload);
  } else if (phase == "step") {
    OnStep(payload);
  } else if (phase == "report") {
    OnReport(payload);
  }
  fflush(output_);
}

void CheckReport::OnPlan(const Json::Value& plan) {
  if (planned_ || !plan["steps"].isArray()) return;
  planned_ = true;
  std::string checked;
  std::string media;
  for (const Json::Value& step : plan["steps"]) {
    Row row{StringOf(step["step"]), StringOf(step["target"]), Json::Value(), false};
    // The target column grows to the longest target but no further than 40; for targets of 12 and
    // 55 characters it is 40, and the longer row simply runs over.
    target_width_ = std::min(kMaxTargetWidth, std::max(target_width_, row.target.size()));
    if (row.step == "http") checked += (checked.empty() ? "" : ", ") + row.target;
    if (row.step == "media" && !row.target.empty()) media = row.target;
    rows_.push_back(std::move(row));
  }
  target_width_ = std::max<size_t>(target_width_, 6);
  fprintf(output_, "Start: %s  Check: %s%s%s\n", started_.c_str(),
          checked.empty() ? "no service address" : checked.c_str(), media.empty() ? "" : "; media ",
          media.c_str());
  // Heading widths match PrintRow's lead: the step column plus its space, and the target column
  // plus the two spaces before the finding.
  fprintf(output_, "%s%s%sFINDING\n", Padded("VERDICT", kVerdictWidth).c_str(),
          Padded("STEP", kStepWidth + 1).c_str(), Padded("TARGET", target_width_ + 2).c_str());
}

void CheckReport::OnStep(const Json::Value& step) {
  const Json::Value& index = step["index"];
  // An index that is not an unsigned number or lies beyond the plan is ignored; a second message
  // for the same step does not replace the first outcome.
  if (!index.isUInt() || index.asUInt() >= rows_.size()) return;
  Row& row = rows_[index.asUInt()];
  if (row.outcome.isNull()) row.outcome = step;
  PrintReadyRows();
}

void CheckReport::OnReport(const Json::Value& report) {
  if (reported_) return;
  reported_ = true;
  // A step whose own message never came is known from the report's list.
  const Json::Value& steps = report["steps"];
  // Report steps are matched to rows by position, up to the shorter of the two lists.
  for (Json::ArrayIndex i = 0; steps.isArray() && i < steps.size() && i < rows_.size(); ++i) {
    if (rows_[i].outcome.isNull() && steps[i].isObject()) rows_[i].outcome = steps[i];
  }
  PrintReadyRows();
  PrintVerdict(report);
  finished_ = true;
}

void CheckReport::PrintReadyRows() {
  // For rows 0 to 4 with row 1 still open, only row 0 prints now; rows 2 to 4 follow in one pass
  // once row 1's outcome arrives.
  while (next_row_ < rows_.size() && !rows_[next_row_].outcome.isNull()) {
    PrintRow(rows_[next_row_]);
    rows_[next_row_++].printed = true;
  }
}

void CheckReport::PrintRow(const Row& row) {
  const std::string lead = Padded(row.step, kStepWidth) + " " +
                           Padded(row.target.empty() ? "-" : row.target, target_width_) + "  ";
  // Only Finish prints a row with no outcome, after a stop or a run that ended without a report.
  if (row.outcome.isNull()) {
    fprintf(output_, "%s%s(did not end)\n", VerdictCell("stopped").c_str(), lead.c_str());
    return;
  }
  const std::string verdict = StringOf(row.outcome["verdict"]);
  const CheckWords words = WordsOf(StringOf(row.outcome["reason"]), FiguresOf(row.outcome));
  fprintf(output_, "%s%s%s\n", VerdictCell(verdict).c_str(), lead.c_str(), words.sentence.c_str());
  // Advice goes under rows that are not fine, and each distinct advice text only once; the
  // insert's second member is false for a repeat.
  if (verdict != "fine" && !words.advice.empty() && advised_.insert(words.advice).second) {
    fprintf(output_, "%s-> %s\n", std::string(kVerdictWidth, ' ').c_str(), words.advice.c_str());
  }
}

void CheckReport::PrintVerdict(const Json::Value& report) {
  const std::string verdict = StringOf(report["verdict"]);
  const CheckWords words = WordsOf(StringOf(report["reason"]), FiguresOf(report));
  fputc('\n', output_);
  if (verdict == "fine") {
    fprintf(output_, "%s\n", Paint(words.sentence, "1;32").c_str());
  } else {
    const Json::Value& look = report["counts"]["look"];
    const std::string headline =
        verdict == "broken"
            ? std::string("Meetings will not work from here.")
            : "Meetings should work, with " +
                  CountText(look.isNumeric() ? look.asDouble() : 1, "thing") + " worth a look.";
    fprintf(output_, "%s\n", Paint(headline, verdict == "broken" ? "1;31" : "1;33").c_str());
    fprintf(output_, "%s\n", words.sentence.c_str());
    if (!words.advice.empty()) fprintf(output_, "%s\n", words.advice.c_str());
  }
  const Json::Value& counts = report["counts"];
  std::string tally;
  for (const char* name : {"fine", "look", "broken", "skipped"}) {
    const Json::Value& count = counts[name];
    // Counts that are not unsigned integers read as 0, so the line could read "4 fine, 1 worth a
    // look, 0 broken, 0 skipped".
    tally += std::string(tally.empty() ? "" : ", ") +
             std::to_string(count.isUInt() ? count.asUInt() : 0) + " " +
             (std::string(name) == "look" ? "worth a look" : name);
  }
  const Json::Value& elapsed = report["elapsed_ms"];
  fprintf(output_, "Steps: %s; %s.\n", tally.c_str(),
          elapsed.isNumeric() ? ("took " + DurationText(elapsed.asDouble())).c_str()
                              : "time not known");
}

void CheckReport::Finish(bool stopped) {
  if (finished_) return;
  finished_ = true;
  if (!planned_) return;
  size_t ended = 0;
  for (Row& row : rows_) {
    if (!row.outcome.isNull()) ++ended;
    if (!row.printed) PrintRow(row);
  }
  fprintf(output_, "\n%s: %zu of %s had ended.\n",
          stopped ? "The check was stopped" : "The check ended without its report", ended,
          CountText(static_cast<double>(rows_.size()), "step").c_str());
  fflush(output_);
}

std::string CheckReport::Paint(const std::string& text, const char* colour) const {
  if (!colour_) return text;
  return std::string("\x1b[") + colour + "m" + text + "\x1b[0m";
}

std::string CheckReport::VerdictCell(const std::string& verdict) const {
  const std::string padded = Padded(verdict, kVerdictWidth);
  if (!colour_) return padded;
  // Paint the word only, so the columns line up whatever the escape codes' length.
  return Paint(verdict, ColourOf(verdict)) + padded.substr(verdict.size());
}

}  // namespace korvo_diag

// The terminal's words for the connection check: a sentence for every reason code, filled in
// with the code's figures, and for every code that is not fine what to do about it.
//
// Thread-safety: pure functions over constant data.
#ifndef APP_CHECK_REPORT_TEXT_H_
#define APP_CHECK_REPORT_TEXT_H_

#include <json/json.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvo_diag {

struct CheckWords {
  std::string sentence;
  std::string advice;  // empty for the fine codes
  // Placeholders the figures did not fill ("{host}" printed as "?"); tests look at these.
  std::vector<std::string> missing;
};

// The words of `code` with `figures` (an object of numbers and strings) filled in; a code not
// in the table is shown as itself with its figures, so a newer module stays readable.
CheckWords WordsOf(std::string_view code, const Json::Value& figures);
// Whether the table words `code`.
bool HasWords(std::string_view code);
// The names of the figures `code`'s words use.
std::vector<std::string> FiguresUsed(std::string_view code);

// "23 ms" below a second, "2.3 s" from 1000 ms on.
std::string DurationText(double ms);
// "1 hop", "3 hops", with the plural given where "s" is not enough ("1 entry", "2 entries").
std::string CountText(double count, std::string_view one, std::string_view many = {});

}  // namespace korvo_diag

#endif  // APP_CHECK_REPORT_TEXT_H_

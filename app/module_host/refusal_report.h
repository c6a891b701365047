// RefusalReport: one short stderr line for every page text the module will not act on and for
// every start error, with its reason, so a failure is never silent. stdout is not touched.
//
// A page text that is not JSON, not an object or has no "jsCallId" gets no answer from the
// module, so the reason is told here; a refused command or task is told from the module's
// answer (a non-zero "code" without a "msg_type"), with the error the module logged while it
// handled the page text, which names the step that failed.
//
// Thread-safety: main thread only. The stream is not owned.
#ifndef APP_REFUSAL_REPORT_H_
#define APP_REFUSAL_REPORT_H_

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace korvo_diag {

class RefusalReport {
 public:
  // The error logged since the last call, empty when none.
  using LoggedError = std::function<std::string()>;

  // `out` null: nothing is reported (--quiet).
  RefusalReport(FILE* out, LoggedError logged_error)
      : out_(out), logged_error_(std::move(logged_error)) {}

  // A page text on its way to the module.
  void OnPageText(const std::string& text);
  // A message on its way to the page, with or without the "data" wrapper.
  void OnModuleText(const std::string& text);

 private:
  FILE* const out_;
  const LoggedError logged_error_;
};

}  // namespace korvo_diag

#endif  // APP_REFUSAL_REPORT_H_

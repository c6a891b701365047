// RefusalReport: one short stderr line for every page text the module will not act on and for
// every start error, with its reason, so a failure is never silent. stdout is not touched.
//
// A page text that is not JSON, not an object or has no "jsCallId" gets no answer from the
// module, so the reason is told here; a refused command or task is told from the module's
// answer (a non-zero "code" without a "msg_type").
//
// Thread-safety: main thread only. The stream is not owned.
#ifndef APP_REFUSAL_REPORT_H_
#define APP_REFUSAL_REPORT_H_

#include <cstdio>
#include <string>

namespace korvo_diag {

class RefusalReport {
 public:
  // `out` null: nothing is reported (--quiet).
  explicit RefusalReport(FILE* out) : out_(out) {}

  // A page text on its way to the module.
  void OnPageText(const std::string& text);
  // A message on its way to the page, with or without the "data" wrapper.
  void OnModuleText(const std::string& text);

 private:
  FILE* const out_;
};

}  // namespace korvo_diag

#endif  // APP_REFUSAL_REPORT_H_

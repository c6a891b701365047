// CheckOutput: where `korvo-diag check` puts the module's messages for the check as they come:
// the report a person reads (CheckReport) or the messages themselves (CheckJsonLines, --json).
//
// Thread-safety: main thread only.
#ifndef APP_CHECK_OUTPUT_H_
#define APP_CHECK_OUTPUT_H_

#include <json/json.h>

#include <cstdio>
#include <string>

namespace korvo_diag {

class CheckOutput {
 public:
  virtual ~CheckOutput() = default;
  // One message for the check: its text as the module posted it and its "data" object.
  virtual void OnMessage(const std::string& text, const Json::Value& data) = 0;
  // The run has ended (`stopped`: by the user); called once.
  virtual void Finish(bool stopped) = 0;
};

// One line per message, the text as it came. The output is not owned.
class CheckJsonLines : public CheckOutput {
 public:
  explicit CheckJsonLines(FILE* output) : output_(output) {}

  void OnMessage(const std::string& text, const Json::Value& data) override;
  void Finish(bool /*stopped*/) override {}

 private:
  FILE* const output_;
};

}  // namespace korvo_diag

#endif  // APP_CHECK_OUTPUT_H_

#include "cli/check_output.h"

namespace korvo_diag {

void CheckJsonLines::OnMessage(const std::string& text, const Json::Value& /*data*/) {
  fwrite(text.data(), 1, text.size(), output_);
  fputc('\n', output_);
  // A script reading the lines sees each step as it ends.
  fflush(output_);
}

}  // namespace korvo_diag

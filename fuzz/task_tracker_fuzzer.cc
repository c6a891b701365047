// The host's task tracker over page texts and module messages in any order. Each line of the
// input goes to the tracker: a line starting with ">" as a page text, any other as a message
// of the module. Whatever the texts, the tracker must not fail and must agree with itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module_host/leaf_task_tracker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvo_diag::LeafTaskTracker tracker;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (!line.empty() && line[0] == '>') {
      tracker.OnPageText(std::string(line.substr(1)));
    } else {
      tracker.OnModuleText(std::string(line));
    }
    if (tracker.AllEnded() != tracker.Running().empty()) __builtin_trap();
  }
  return 0;
}

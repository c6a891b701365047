// Page texts through the module's bridge on the deterministic host doubles. Each input is a
// few page texts, one per line, given to a fresh module; after each the virtual clock runs
// until idle, and at the end far enough for time-outs, throttled reports and delayed retries.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "diagnostic_module_client.h"
#include "idiagnostic_delegate.h"
#include "ruv/message_queue.h"
#include "test_host.h"

namespace {

constexpr uint64_t kLongestTimeoutMs = 65000;  // past the default time-out and a retry tick
constexpr uint64_t kStepMs = 500;

void RunClock(host::testing::TestHost& host, uint64_t ms) {
  for (uint64_t done = 0; done < ms; done += kStepMs) {
    host.scheduler().RunIoRunner();
    host.scheduler().AdvanceMs(kStepMs);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::testing::TestHost host;
  auto client = std::make_unique<DiagnosticModuleClient>();
  auto* delegate = static_cast<std::shared_ptr<diagnostic::IDiagnosticDelegate>*>(
      client->QueryInterface(kDiagnosticDelegateClassId));
  if (delegate == nullptr || *delegate == nullptr) __builtin_trap();
  (*delegate)->AttachWebview(host::testing::TestHost::kWebViewId);

  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const size_t end = input.find('\n');
    host.webview().SendPageMessage(std::string(input.substr(0, end)));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    host.scheduler().RunUntilIdle();
    host.webview().ClearRecords();
  }
  RunClock(host, kLongestTimeoutMs);
  client->HandleNotification(Ruv::kNotifyBeforeTerm);
  client.reset();
  host.scheduler().RunUntilIdle();
  return 0;
}

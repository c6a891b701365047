// Reports per second through OnProviderNotify, with and without a throttle that never holds
// anything back, and the memory one running task costs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "diagnostic_framework.h"
#include "diagnostic_task_types.h"
#include "idiagnostic_provider.h"
#include "test_host.h"

namespace {

class AcceptingProvider : public diagnostic::IDiagnosticProvider {
 public:
  using IDiagnosticProvider::IDiagnosticProvider;
  uint32_t StartDiagnostic(const std::string&,
                           const std::shared_ptr<diagnostic::StartTaskHeader>&) override {
    return 0;
  }
  void StopDiagnostic(const diagnostic::WebMsgHeaderPtr&, const diagnostic::StopTask&) override {}
  void Reserved5() override {}
};

std::string StartText(uint64_t task_id, bool throttled) {
  return R"({"functionName":"StartDiagnostic","jsCallId":"b","params":{"context":{},"taskId":)" +
         std::to_string(task_id) + R"(,"taskType":"ping")" +
         (throttled ? R"(,"reportCycleInterval":1000,"maxSizePerCycle":1000000)" : "") + "}}";
}

void BM_ReportThroughNotify(benchmark::State& state) {
  const bool throttled = state.range(0) != 0;
  host::testing::TestHost host;
  auto framework = std::make_shared<diagnostic::DiagnosticFramework>();
  framework->AttachWebview(host::testing::TestHost::kWebViewId);
  AcceptingProvider provider(framework, diagnostic::kProviderNetwork);
  framework->OnWebMessageRecieved(StartText(1, throttled));
  Json::Value report(Json::objectValue);
  report["taskId"] = 1;
  report["context"] = Json::Value(Json::objectValue);
  report["msg_type"] = "update";
  int64_t since_drain = 0;
  for (auto _ : state) {
    Json::Value message = report;
    framework->OnProviderNotify(diagnostic::kProviderNetwork, "b", message, 0);
    if (++since_drain == 1000) {  // keep the recording web view and the queue small
      state.PauseTiming();
      if (throttled) host.scheduler().AdvanceMs(1000);
      host.webview().ClearRecords();
      since_drain = 0;
      state.ResumeTiming();
    }
  }
  if (throttled) host.scheduler().AdvanceMs(1000);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportThroughNotify)->Arg(0)->Arg(1)->ArgName("throttled");

void BM_MemoryPerRunningTask(benchmark::State& state) {
  constexpr uint64_t kTasks = 10000;
  for (auto _ : state) {
    host::testing::TestHost host;
    auto framework = std::make_shared<diagnostic::DiagnosticFramework>();
    AcceptingProvider provider(framework, diagnostic::kProviderNetwork);
    const size_t before = mallinfo2().uordblks;
    for (uint64_t id = 1; id <= kTasks; ++id) framework->OnWebMessageRecieved(StartText(id, false));
    const size_t after = mallinfo2().uordblks;
    state.counters["bytes_per_task"] = static_cast<double>(after - before) / kTasks;
    state.counters["running"] = static_cast<double>(framework->tasks().RunningTaskCount());
  }
}
BENCHMARK(BM_MemoryPerRunningTask)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// What the commands the framework answers itself cost the page thread: a History round trip,
// and a data export, whose disk write must stay off that thread whatever the text's size.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "diagnostic_framework.h"
#include "json_text.h"
#include "manual_clock.h"
#include "test_host.h"

namespace {

class CommandBench {
 public:
  CommandBench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) home_ = pattern;
    host_.memory_log().set_logger_dir(home_ + "/logs");
    framework_ = std::make_shared<diagnostic::DiagnosticFramework>();
    framework_->diagnostic_page_ = &host_.page();
    framework_->AttachWebview(host::testing::TestHost::kWebViewId);
  }
  ~CommandBench() {
    framework_->DetachWebview(Ruv::CStringW());
    framework_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  void Send(const std::string& function, const Json::Value& params) {
    Json::Value command(Json::objectValue);
    command["functionName"] = function;
    command["jsCallId"] = "bench";
    command["params"] = params;
    host_.webview().SendPageMessage(host::WriteCompactJson(command));
  }

  host::testing::TestHost host_;
  host::testing::ManualClock clock_;
  std::string home_;
  std::shared_ptr<diagnostic::DiagnosticFramework> framework_;
};

void BM_HistoryUpdateThenGet(benchmark::State& state) {
  CommandBench bench;
  Json::Value update(Json::objectValue);
  update["context"] = Json::Value(Json::objectValue);
  update["operation"] = 1;
  for (int i = 0; i < 10; ++i)
    update["data"]["key" + std::to_string(i)] = "https://host.test/" + std::to_string(i);
  Json::Value get(Json::objectValue);
  get["context"] = Json::Value(Json::objectValue);
  get["operation"] = 0;
  for (auto _ : state) {
    bench.Send("History", update);
    bench.Send("History", get);
    bench.host_.webview().ClearRecords();
  }
}
BENCHMARK(BM_HistoryUpdateThenGet);

// Page-thread time of one export of state.range(0) bytes; the write itself is not timed.
void BM_ExportDataOnThePageThread(benchmark::State& state) {
  CommandBench bench;
  Json::Value params(Json::objectValue);
  params["context"] = Json::Value(Json::objectValue);
  params["json"] = std::string(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    bench.Send("ExportDiagnosticsData", params);
    state.PauseTiming();
    bench.host_.scheduler().RunIoRunner();
    bench.host_.scheduler().RunUntilIdle();
    bench.clock_.AdvanceMicros(1000000);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExportDataOnThePageThread)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20);

}  // namespace

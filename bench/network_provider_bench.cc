// The cost of carrying one sniffer record to every task joined to its test: the record's trip
// to the main thread, the message built once, then completed and posted to the page per task.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "diagnostic_framework.h"
#include "diagnostic_task_types.h"
#include "messages/diag_msg.h"
#include "messages/diag_msg_factory.h"
#include "providers/diagnostic_network_provider.h"
#include "scriptable_net_diagnostic.h"
#include "scripted_pt_app.h"
#include "test_host.h"

namespace {

// Keeps the test's history and the recorded scripts small between measured deliveries.
constexpr int kDeliveriesPerRestart = 100;

std::shared_ptr<diagnostic::StartTaskHeader> MtrTask(uint64_t id) {
  Json::Value json;
  json["taskId"] = Json::UInt64(id);
  json["taskType"] = "mtr";
  json["context"]["task"] = Json::UInt64(id);
  json["url"] = "a.test";
  auto task = std::make_shared<diagnostic::StartTaskHeader>();
  task->DeformatJson(json);
  task->ValidateData();
  return task;
}

// Starts `tasks` tasks on one mtr test; returns false when one is refused.
bool StartJoinedTasks(diagnostic::CNetworkProvider& provider, int64_t tasks) {
  for (int64_t id = 1; id <= tasks; ++id) {
    auto task = MtrTask(static_cast<uint64_t>(id));
    if (provider.StartDiagnostic("bench", task) != 0) return false;
    provider.PostStartSuccess("bench", task);
  }
  return true;
}

void StopTasks(diagnostic::CNetworkProvider& provider, int64_t tasks) {
  diagnostic::WebMsgHeaderPtr stop = diagnostic::CreateMsgFromFuncName("StopDiagnostic");
  stop->jsCallId = "bench";
  stop->BodyAs<diagnostic::StopDiagInfo>()->forced = true;
  for (int64_t id = 1; id <= tasks; ++id) {
    diagnostic::StopTask entry;
    entry.taskId = static_cast<uint64_t>(id);
    provider.StopDiagnostic(stop, entry);
  }
}

void BM_DeliverSnifferRecordToJoinedTasks(benchmark::State& state) {
  const int64_t tasks = state.range(0);
  host::testing::TestHost host;
  host::testing::ScriptedPtApp pt_app;
  host::testing::ScriptableNetDiagnostic library;
  host::InstallNetDiagnosticLibrary(&library);
  auto framework = std::make_shared<diagnostic::DiagnosticFramework>();
  framework->AttachWebview(host::testing::TestHost::kWebViewId);
  auto provider =
      std::make_shared<diagnostic::CNetworkProvider>(framework, diagnostic::kProviderNetwork);
  if (!StartJoinedTasks(*provider, tasks)) state.SkipWithError("a task was refused");

  PacketSniffResult hop;
  hop.state = kSniffStateResult;
  hop.index = 3;
  hop.rtt = 12.5;
  hop.ip_list = std::vector<std::string>{"192.0.2.1"};
  int deliveries = 0;
  for (auto _ : state) {
    library.sniffer(library.sniffer_count() - 1)->Deliver(&hop);
    host.scheduler().RunUntilIdle();
    if (++deliveries == kDeliveriesPerRestart) {
      state.PauseTiming();
      StopTasks(*provider, tasks);
      host.webview().ClearRecords();
      if (!StartJoinedTasks(*provider, tasks)) state.SkipWithError("a task was refused");
      deliveries = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * tasks);
  state.SetComplexityN(tasks);
  provider.reset();
  framework.reset();
  host::InstallNetDiagnosticLibrary(nullptr);
}
BENCHMARK(BM_DeliverSnifferRecordToJoinedTasks)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->ArgName("tasks")
    ->Complexity(benchmark::oN);

}  // namespace

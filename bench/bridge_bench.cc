// A page text through the bridge to its native2js text, next to a bare jsoncpp parse plus a
// compact write of the same text. The bridge runs as in the product: the host's memory log
// keeps the module's lines at its default level, and the page text arrives and the script
// leaves as wide strings.
#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "diagnostic_framework.h"
#include "json_text.h"
#include "system/memory_log.h"
#include "test_host.h"

namespace {

// Keeps only the length of each script, so the measurement is the module's work.
class DiscardingInstance : public IUnifyWebViewInstance {
 public:
  const Ruv::CStringW& GetInstanceId() const override { return id_; }
  bool Reload() override { return true; }
  bool ExecuteScript(const Ruv::CStringW& script) override {
    last_size = script.size();
    return true;
  }
  bool AddSink(IUnifyWebViewInstSink* sink) override {
    sink_ = sink;
    return true;
  }
  bool RemoveSink(IUnifyWebViewInstSink*) override {
    sink_ = nullptr;
    return true;
  }
  IUnifyWebViewInstSink* sink_ = nullptr;
  size_t last_size = 0;

 private:
  Ruv::CStringW id_ = L"bench";
};

class DiscardingService : public IUnifyWebViewService {
 public:
  IUnifyWebViewInstance* GetInstance(const Ruv::CStringW& id) override {
    return id == L"bench" ? &instance : nullptr;
  }
  DiscardingInstance instance;
};

// A StopDiagnostic naming one unknown task: the answer echoes that task's context.
std::string StopText(size_t context_bytes) {
  return R"({"functionName":"StopDiagnostic","jsCallId":"bench-1","params":{"context":{},)"
         R"("tasks":[{"taskId":42,"context":{"blob":")" +
         std::string(context_bytes, 'a') + R"("}}]}})";
}

void BM_Bridge(benchmark::State& state) {
  host::testing::TestHost host;
  DiscardingService service;
  host::InstallUnifyWebViewService(&service);
  host::linux_host::MemoryLog log(std::string{});
  host::InstallMemoryLog(&log);
  auto framework = std::make_shared<diagnostic::DiagnosticFramework>();
  framework->AttachWebview(L"bench");
  const Ruv::CStringW text = ruv_str_convert::Utf8ToWide(StopText(state.range(0)));
  for (auto _ : state) {
    bool handled = false;
    service.instance.sink_->OnWebMessageReceived(&service.instance, text, &handled);
    benchmark::DoNotOptimize(service.instance.last_size);
  }
  framework->DetachWebview(Ruv::CStringW());
  host::InstallUnifyWebViewService(&host.webview_service());
  host::InstallMemoryLog(&host.memory_log());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Bridge)->Arg(16)->Arg(64 << 10);

// Out of line, so that bench/bridge_cost can count its instructions per call.
[[gnu::noinline]] size_t BareParseAndWrite(const std::string& text) {
  Json::Value json;
  host::ParseJsonText(text, &json);
  return host::WriteCompactJson(json).size();
}

void BM_BareParseAndWrite(benchmark::State& state) {
  const std::string text = StopText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(BareParseAndWrite(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BareParseAndWrite)->Arg(16)->Arg(64 << 10);

}  // namespace

// korvo_web_probe KIND URL RUNS [TRUST_FILE|-] [TIMEOUT_SECONDS]: runs the host web service's
// diagnostic run KIND ("http" or "custom") against URL RUNS times, one after the other, and
// prints one line per run with the milliseconds from the start to the result on the main
// thread, then the last result as compact JSON. Direct connections only; TRUST_FILE adds to
// the system's trust store. For bench/compare_web.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "http/http_engine.h"
#include "http/web_service_diagnostic_module.h"
#include "json_text.h"
#include "loop/event_loop.h"

namespace {

class LastResult : public IkWebServiceNetDiagnosticDelegate {
 public:
  uint32_t onResult(const std::string& /*kind*/, uint32_t result_type,
                    Json::Value& result) override {
    type = result_type;
    body = result;
    ++count;
    return 0;
  }
  uint32_t type = 0;
  Json::Value body;
  int count = 0;
};

// Settings that hold only the run's time-out.
class TimeoutSetting : public Ruv::ITSLAppContext {
 public:
  explicit TimeoutSetting(std::string seconds) : seconds_(std::move(seconds)) {}
  Ruv::CStringW GetHomeFolder() override { return {}; }
  bool GetKeyValue(const Ruv::CStringW& key, Ruv::CStringW* value,
                   const Ruv::CStringW& section) override {
    using host::linux_host::WebServiceDiagnosticModule;
    if (ruv_str_convert::WideToUtf8(section) == WebServiceDiagnosticModule::kSettingsSection &&
        ruv_str_convert::WideToUtf8(key) == WebServiceDiagnosticModule::kTimeoutKey) {
      *value = ruv_str_convert::Utf8ToWide(seconds_);
    }
    return true;
  }
  int32_t SetKeyValue(const Ruv::CStringW&, const Ruv::CStringW&, const Ruv::CStringW&) override {
    return 0;
  }

 private:
  const std::string seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::atoi(argv[3]) < 1) {
    std::fprintf(stderr,
                 "usage: korvo_web_probe http|custom URL RUNS [TRUST_FILE|-] [TIMEOUT_SECONDS]\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::string url = argv[2];
  const int runs = std::atoi(argv[3]);
  using host::linux_host::EventLoop;
  EventLoop loop;
  host::linux_host::HttpEngine engine(
      [&](std::function<void()> fn) { loop.PostClosure(std::move(fn)); }, nullptr,
      [] { return host::linux_host::ProxySetting(); },
      argc > 4 && std::string(argv[4]) != "-" ? host::linux_host::TrustStore::SystemPlus(argv[4])
                                              : host::linux_host::TrustStore::FromEnvironment());
  TimeoutSetting settings(argc > 5 ? argv[5] : "15");
  host::linux_host::WebServiceDiagnosticModule service({&engine, &settings, nullptr});
  LastResult last;
  service.SetDiagnosticDelegate(&last);
  for (int i = 0; i < runs; ++i) {
    const int before = last.count;
    const auto start = EventLoop::Clock::now();
    if (service.startNetDiag(url, kind, "probe").empty()) {
      std::fprintf(stderr, "korvo_web_probe: unknown kind %s\n", kind.c_str());
      return 2;
    }
    if (!loop.RunUntil([&] { return last.count > before; }, start + std::chrono::seconds(60))) {
      std::fprintf(stderr, "korvo_web_probe: no result\n");
      return 1;
    }
    const std::chrono::duration<double, std::milli> took = EventLoop::Clock::now() - start;
    std::printf("%.3f\n", took.count());
  }
  std::printf("%s\n", host::WriteCompactJson(last.body).c_str());
  service.SetDiagnosticDelegate(nullptr);
  return last.type == kWebDiagResult ? 0 : 1;
}

// Text from outside the module on its way to the page: adapter names and addresses, probe
// records' descriptions and addresses, certificate fields, error texts and the proxy setting
// are taken from the input, byte for byte, and the module runs the tasks that report them on
// the deterministic host doubles. Every message it posts must be valid UTF-8 and parse as JSON.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "diagnostic_module_client.h"
#include "idiagnostic_delegate.h"
#include "json_text.h"
#include "korvotext/valid_utf8.h"
#include "ruv/message_queue.h"
#include "scriptable_net_diagnostic.h"
#include "scriptable_web_service.h"
#include "scripted_pt_app.h"
#include "test_host.h"

namespace {

// Hands out the input as strings, each prefixed by its length in one byte; empty once used up.
class Strings {
 public:
  explicit Strings(std::string_view input) : input_(input) {}
  std::string Next() {
    if (input_.empty()) return {};
    const size_t size = std::min<size_t>(static_cast<unsigned char>(input_[0]), input_.size() - 1);
    std::string text(input_.substr(1, size));
    input_.remove_prefix(size + 1);
    return text;
  }

 private:
  std::string_view input_;
};

std::string StartTask(int id, const char* type) {
  return R"({"functionName":"StartDiagnostic","jsCallId":"t)" + std::to_string(id) +
         R"(","params":{"context":{},"timeout":20000,"taskId":)" + std::to_string(id) +
         R"(,"taskType":")" + type + R"(","url":"a.test"}})";
}

PacketSniffResult Record(uint32_t state) {
  PacketSniffResult record;
  record.state = state;
  return record;
}

std::vector<PacketSniffResult> Records(Strings& in) {
  PacketSniffResult start = Record(kSniffStateStart);
  start.local_end = SniffLocalEnd{in.Next(), 4, in.Next()};
  start.remote_end = SniffRemoteEnd{in.Next(), 4, in.Next()};
  PacketSniffResult hop = Record(kSniffStateResult);
  hop.index = 1;
  hop.description = in.Next();
  hop.ip = in.Next();
  hop.ip_list = std::vector<std::string>{in.Next(), in.Next()};
  PacketSniffResult error = Record(kSniffStateError);
  error.description = in.Next();
  return {start, hop, error};
}

Json::Value CertResult(Strings& in) {
  Json::Value result;
  Json::Value& info = result["cert_info"];
  for (const char* field : {"Subject", "Issuer", "DNS_Names", "Verify Error", "Serial Number"}) {
    info[field] = in.Next();
  }
  result["cert_pem"] = in.Next();
  result["error"] = in.Next();
  return result;
}

void CheckEveryPostedText(const host::testing::RecordingWebViewInstance& view) {
  for (const std::string& text : view.PostedTexts()) {
    Json::Value parsed;
    if (!korvotext::IsValidUtf8(text) ||
        !host::ParseJsonText(text, &parsed, nullptr, host::JsonSyntax::kStrict)) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Strings in(std::string_view(reinterpret_cast<const char*>(data), size));
  host::testing::TestHost host;
  host::testing::ScriptableNetDiagnostic library;
  host::InstallNetDiagnosticLibrary(&library);
  host::testing::ScriptableWebService web_service;
  host.message_queue().RegisterModule(&web_service);
  host::testing::ScriptedPtApp pt_app;  // the network tasks find their domains through it

  NetworkInfoResult info;
  info.text = in.Next();
  info.adapters.push_back({true, in.Next(), in.Next(), {in.Next()}, {in.Next()}});
  library.set_network_info(info);
  library.set_records(Records(in));
  library.set_delivery(host::testing::ScriptableSniffer::Delivery::kSynchronous);
  Json::Value proxy;
  proxy["mode"] = "manual";
  proxy["server"] = in.Next();
  web_service.set_proxy_setting(proxy);

  auto client = std::make_unique<DiagnosticModuleClient>();
  auto* delegate = static_cast<std::shared_ptr<diagnostic::IDiagnosticDelegate>*>(
      client->QueryInterface(kDiagnosticDelegateClassId));
  if (delegate == nullptr || *delegate == nullptr) __builtin_trap();
  (*delegate)->AttachWebview(host::testing::TestHost::kWebViewId);

  host.webview().SendPageMessage(StartTask(1, "networkInfo"));
  host.webview().SendPageMessage(StartTask(2, "tr"));
  host.webview().SendPageMessage(StartTask(3, "cert"));
  host.scheduler().RunUntilIdle();
  if (!web_service.runs().empty()) {
    web_service.DeliverResult(kWebDiagKindCert, kWebDiagResult, web_service.runs()[0].call_id,
                              CertResult(in));
  }
  host.scheduler().RunUntilIdle();
  CheckEveryPostedText(host.webview());

  client->HandleNotification(Ruv::kNotifyBeforeTerm);
  client.reset();
  host.scheduler().RunUntilIdle();
  host.message_queue().UnregisterModule(kWebServiceModuleId);
  host::InstallNetDiagnosticLibrary(nullptr);
  return 0;
}

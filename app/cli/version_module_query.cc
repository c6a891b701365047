/*
 * Starts the module, finds its diagnostic delegate through QueryInterface, points the delegate at
 * a RecordingPage and sends one GetBasicInfo request. The messages the module posts are kept as
 * UTF-8 and searched afterwards for the answer tagged "version" that carries a non-empty
 * payload.clientVer. Once InitModule succeeds, the module is terminated before that search,
 * whether or not a delegate was found.
 */
#include "cli/version_module_query.h"

#include <json/json.h>

#include <memory>
#include <vector>

#include "diagnostic/diagnostic_page.h"
#include "idiagnostic_delegate.h"
#include "json_text.h"
#include "ruv/message_queue.h"

namespace korvo_diag {
namespace {

constexpr char kBasicInfoRequest[] =
    R"({"functionName":"GetBasicInfo","jsCallId":"version","params":{"context":{}}})";

// Keeps what the module posts; shows nothing.
class RecordingPage : public diagnostic::IDiagnosticPage {
 public:
  // Keeps each message converted to UTF-8, in the order it arrived.
  void PostMessageToPage(const Ruv::CStringW& message) override {
    messages_.push_back(ruv_str_convert::WideToUtf8(message));
  }
  // Refuses the page's other requests: no file explorer, no certificate viewer, and an empty
  // webview id.
  bool ShowFileExplorer(const Ruv::CStringW& /*path*/) override { return false; }
  bool ShowCertViewer(const Ruv::CStringW& /*cert_fields*/) override { return false; }
  void GetWebviewId(Ruv::CStringW* id) override { id->clear(); }

  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
};

std::nullopt_t Fail(std::string* error, const char* why) {
  if (error != nullptr) *error = why;
  return std::nullopt;
}

std::optional<std::string> ClientVersionIn(const std::vector<std::string>& messages,
                                           std::string* error) {
  // Texts that are not JSON objects are skipped, and the first matching answer wins.
  for (const std::string& text : messages) {
    Json::Value message;
    if (!host::ParseJsonText(text, &message) || !message.isObject()) continue;
    const Json::Value& version = message["payload"]["clientVer"];
    if (message["jsCallId"] == "version" && version.isString() && !version.asString().empty()) {
      return version.asString();
    }
  }
  return Fail(error, "the module's answer names no client version");
}

}  // namespace

std::optional<std::string> ClientVersionOfModule(const ModuleLibrary& module, std::string* error) {
  Ruv::IRuvMessageQueueClient* client = module.InitModule();
  if (client == nullptr) return Fail(error, "the module did not start (InitModule returned null)");
  // QueryInterface yields a pointer to a shared_ptr holding the delegate; both that pointer and
  // the delegate it holds must be non-null.
  auto* holder = static_cast<std::shared_ptr<diagnostic::IDiagnosticDelegate>*>(
      client->QueryInterface(kDiagnosticDelegateClassId));
  const bool has_delegate = holder != nullptr && *holder != nullptr;
  RecordingPage page;
  if (has_delegate) {
    (*holder)->diagnostic_page_ = &page;
    (*holder)->OnWebMessageRecieved(kBasicInfoRequest);
  }
  // The before-term notification goes out ahead of TermModule on both paths, with or without a
  // delegate.
  client->HandleNotification(Ruv::kNotifyBeforeTerm);
  module.TermModule(client);
  if (!has_delegate) return Fail(error, "the module offers no diagnostic delegate");
  return ClientVersionIn(page.messages(), error);
}

}  // namespace korvo_diag

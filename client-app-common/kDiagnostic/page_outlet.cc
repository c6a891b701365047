#include "page_outlet.h"

#include <string_view>

#include "diagnostic_log.h"
#include "messages/page_message_writer.h"

namespace diagnostic {
namespace {

constexpr char kNative2JsDataPrefix[] = "window.korvoSdk.native2js({\"data\":";
// Room for most answers and reports, so that the script is not moved while it grows.
constexpr size_t kScriptReserve = 512;

// The code as the wire writes it: a signed 32-bit number.
int32_t WireCode(ResultCode code) { return static_cast<int32_t>(code); }

// "code" and "success" of an outgoing message from the code it is posted with; a code the
// message already carries wins unless it is 0.
CompletedMembers CompletedFor(const std::string& js_call_id, ResultCode code,
                              const Json::Value& message) {
  CompletedMembers completed;
  completed.js_call_id = js_call_id;
  constexpr std::string_view kCode = "code";
  const Json::Value* current =
      message.isObject() ? message.find(kCode.data(), kCode.data() + kCode.size()) : nullptr;
  if (current == nullptr) {
    completed.code = WireCode(code);
    completed.success = code == RESULT_DIAGNOSTIC_SUCCESS;
    return completed;
  }
  if (code == RESULT_DIAGNOSTIC_SUCCESS) {
    completed.success = true;
    return completed;
  }
  completed.success = false;
  if (current->isIntegral() && current->asLargestInt() != 0) return completed;
  if (!current->isIntegral()) DIAG_LOG(kLogError) << " response with code not number";
  completed.code = WireCode(code);
  return completed;
}

}  // namespace

bool PageOutlet::Post(const std::string& js_call_id, ResultCode code, const Json::Value& message) {
  IUnifyWebViewInstance* instance = AttachedInstance();
  IDiagnosticPage* target = page();
  if (instance == nullptr && target == nullptr) return false;
  const CompletedMembers completed = CompletedFor(js_call_id, code, message);
  if (instance != nullptr) {
    // The compact form of {"data": message}, written around the message instead of copying
    // it into a wrapper object.
    std::string script;
    script.reserve(kScriptReserve);
    script = kNative2JsDataPrefix;
    AppendPageMessage(message, completed, &script);
    script += "})";
    instance->ExecuteScript(ruv_str_convert::Utf8ToWide(script));
  } else {
    std::string text;
    AppendPageMessage(message, completed, &text);
    target->PostMessageToPage(ruv_str_convert::Utf8ToWide(text));
  }
  return true;
}

IUnifyWebViewInstance* PageOutlet::AttachedInstance() const {
  if (webviewInstanceId_.IsEmpty()) return nullptr;
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  return service != nullptr ? service->GetInstance(webviewInstanceId_) : nullptr;
}

void PageOutlet::Attach(const Ruv::CStringW& instance_id, IUnifyWebViewInstSink* sink) {
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  if (service == nullptr) return;
  IUnifyWebViewInstance* instance = service->GetInstance(instance_id);
  if (instance == nullptr) return;
  webviewInstanceId_ = instance_id;
  instance->AddSink(sink);
}

void PageOutlet::Detach(const Ruv::CStringW& instance_id, IUnifyWebViewInstSink* sink) {
  const Ruv::CStringW id = instance_id.IsEmpty() ? webviewInstanceId_ : instance_id;
  webviewInstanceId_.clear();
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  if (service == nullptr) return;
  if (IUnifyWebViewInstance* instance = service->GetInstance(id)) instance->RemoveSink(sink);
}

bool PageOutlet::ShowExplorer(const Ruv::CStringW& path) const {
  IDiagnosticPage* target = page();
  if (target != nullptr && target->ShowFileExplorer(path)) return true;
  DIAG_LOG(kLogError) << " ShowFileExplorer failed";
  return false;
}

}  // namespace diagnostic

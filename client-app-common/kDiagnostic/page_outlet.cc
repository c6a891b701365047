#include "page_outlet.h"

#include "diagnostic_log.h"
#include "messages/page_message_writer.h"

namespace diagnostic {
namespace {

constexpr char kNative2JsDataPrefix[] = "window.korvoSdk.native2js({\"data\":";

// The code as the wire writes it: a signed 32-bit number.
Json::Value WireCode(ResultCode code) { return Json::Value(static_cast<int32_t>(code)); }

// Fills "code" and "success" of an outgoing message from the code it is posted with; a code
// the message already carries wins unless it is 0.
void CompleteCode(ResultCode code, Json::Value& message) {
  if (!message.isMember("code")) {
    message["code"] = WireCode(code);
    message["success"] = code == RESULT_DIAGNOSTIC_SUCCESS;
    return;
  }
  if (code == RESULT_DIAGNOSTIC_SUCCESS) {
    message["success"] = true;
    return;
  }
  Json::Value& current = message["code"];
  if (current.isIntegral() && current.asLargestInt() != 0) {
    message["success"] = false;
    return;
  }
  if (!current.isIntegral()) DIAG_LOG(kLogError) << " response with code not number";
  current = WireCode(code);
  message["success"] = false;
}

}  // namespace

bool PageOutlet::Post(const std::string& js_call_id, ResultCode code, Json::Value& message) {
  IUnifyWebViewInstance* instance = AttachedInstance();
  IDiagnosticPage* target = page();
  if (instance == nullptr && target == nullptr) return false;
  message["jsCallId"] = js_call_id;
  CompleteCode(code, message);
  if (instance != nullptr) {
    // The compact form of {"data": message}, written around the message instead of copying
    // it into a wrapper object.
    std::string script = kNative2JsDataPrefix;
    AppendPageMessage(message, &script);
    script += "})";
    instance->ExecuteScript(ruv_str_convert::Utf8ToWide(script));
  } else {
    std::string text;
    AppendPageMessage(message, &text);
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

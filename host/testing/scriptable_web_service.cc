#include "scriptable_web_service.h"

#include <cstring>
#include <utility>

namespace host::testing {

void ScriptableWebService::SetDiagnosticDelegate(IkWebServiceNetDiagnosticDelegate* delegate) {
  delegate_ = delegate;
  delegate_calls_.push_back(delegate);
}

std::string ScriptableWebService::startNetDiag(const std::string& url, const std::string& kind,
                                               const std::string& call_id) {
  const bool known = kind == kWebDiagKindHttp || kind == kWebDiagKindCert;
  std::string test_id = start_fails_ || !known ? "" : "run-" + std::to_string(runs_.size() + 1);
  runs_.push_back({url, kind, call_id, test_id});
  return test_id;
}

void ScriptableWebService::GetProxySetting(Json::Value* setting) {
  if (setting != nullptr) *setting = proxy_setting_;
}

void* ScriptableWebService::QueryInterface(const char* class_id) {
  if (class_id == nullptr || std::strcmp(class_id, kWebServiceDiagnosticClassId) != 0) {
    return nullptr;
  }
  return static_cast<ITLWebServiceDiagnosticDAPI*>(this);
}

bool ScriptableWebService::DeliverResult(const std::string& kind, uint32_t result_type,
                                         const std::string& call_id, Json::Value result) {
  if (delegate_ == nullptr) return false;
  result["st_js_call_id"] = call_id;
  delegate_->onResult(kind, result_type, result);
  return true;
}

}  // namespace host::testing

// ScriptableWebService: the host web service's diagnostic interface for unit tests, found
// through the message queue like the real one (it is the module kWebServiceModuleId). It
// records every run the module starts and stops and lets the test deliver a run's result:
//
//   host::testing::ScriptableWebService web_service;
//   host.message_queue().RegisterModule(&web_service);
//   ... the module starts a run ...
//   web_service.DeliverResult(kWebDiagKindHttp, kWebDiagResult, web_service.runs()[0].call_id,
//                             {{"http_code", 200}});
//
// IMPORTANT: Thread-safety: main thread only, except DeliverResult, which may be called from
// any one thread at a time.
#ifndef HOST_TESTING_SCRIPTABLE_WEB_SERVICE_H_
#define HOST_TESTING_SCRIPTABLE_WEB_SERVICE_H_

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ruv/message_queue.h"
#include "webservice/web_service_diagnostic.h"

namespace host::testing {

class ScriptableWebService final : public ITLWebServiceDiagnosticDAPI,
                                   public Ruv::IRuvMessageQueueClient {
 public:
  // One startNetDiag call.
  struct Run {
    std::string url;
    std::string kind;
    std::string call_id;
    std::string test_id;  // empty when the start failed
  };

  ScriptableWebService() = default;
  ScriptableWebService(const ScriptableWebService&) = delete;
  ScriptableWebService& operator=(const ScriptableWebService&) = delete;

  // ITLWebServiceDiagnosticDAPI
  void SetDiagnosticDelegate(IkWebServiceNetDiagnosticDelegate* delegate) override;
  // "run-1", "run-2", ... or empty for a kind other than kWebDiagKindHttp and
  // kWebDiagKindCert, as the Linux service answers, and after set_start_fails(true).
  std::string startNetDiag(const std::string& url, const std::string& kind,
                           const std::string& call_id) override;
  void StopNetDiag(const std::string& test_id) override { stopped_.push_back(test_id); }
  void StopAllNetDiag() override {}
  void GetProxySetting(Json::Value* setting) override;

  // Ruv::IRuvMessageQueueClient: hands out the diagnostic interface.
  void OnAttachedToQueue() override {}
  int32_t HandleNotification(const char* /*name*/) override { return 0; }
  const char* GetModuleName() override { return kWebServiceModuleId; }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return false; }

  // Calls the delegate's onResult with `result` plus "st_js_call_id": `call_id`; false when
  // no delegate is set.
  bool DeliverResult(const std::string& kind, uint32_t result_type, const std::string& call_id,
                     Json::Value result);

  void set_start_fails(bool fails) { start_fails_ = fails; }
  void set_proxy_setting(Json::Value setting) { proxy_setting_ = std::move(setting); }

  IkWebServiceNetDiagnosticDelegate* delegate() const { return delegate_; }
  // Every SetDiagnosticDelegate argument, in order.
  const std::vector<IkWebServiceNetDiagnosticDelegate*>& delegate_calls() const {
    return delegate_calls_;
  }
  const std::vector<Run>& runs() const { return runs_; }
  const std::vector<std::string>& stopped() const { return stopped_; }

 private:
  IkWebServiceNetDiagnosticDelegate* delegate_ = nullptr;  // not owned
  std::vector<IkWebServiceNetDiagnosticDelegate*> delegate_calls_;
  std::vector<Run> runs_;
  std::vector<std::string> stopped_;
  bool start_fails_ = false;
  Json::Value proxy_setting_;
};

}  // namespace host::testing

#endif  // HOST_TESTING_SCRIPTABLE_WEB_SERVICE_H_

// CPendingMessageProvider: the base of providers that answer a task all at once. Starting a
// task prepares one pending message; once the framework has accepted the task, the message is
// sent, followed by the message that finishes the task. There is one pending message per
// provider, not one per task: such tasks start and finish within one framework call.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PENDING_MESSAGE_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PENDING_MESSAGE_PROVIDER_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "idiagnostic_provider.h"

namespace diagnostic {

class CPendingMessageProvider : public IDiagnosticProvider {
 public:
  // Sends the pending message, if any, then finishes the task ("auto").
  void PostStartSuccess(const std::string& js_call_id,
                        const std::shared_ptr<StartTaskHeader>& task) override;
  // Finishes the task unless the stop is forced.
  void StopDiagnostic(const WebMsgHeaderPtr& stop_message, const StopTask& stop_entry) override;
  void Reserved5() override {}

 protected:
  using IDiagnosticProvider::IDiagnosticProvider;

  Json::Value& pending() { return pending_; }

 private:
  // Sends the finished message; the pending message goes with it.
  void Finish(const std::string& js_call_id, uint64_t task_id, const Json::Value& context,
              const char* stop_type);
  void Send(const std::string& js_call_id, Json::Value& message);

  Json::Value pending_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PENDING_MESSAGE_PROVIDER_H_

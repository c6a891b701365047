// CPolicyProvider: the page's policy view (provider type 5). It lists the configured client
// policies with their values, sources and levels, shows the machine's device-management
// enrolment and the client version, and changes, resets or reloads policies. Every command
// answers with the complete policy data, read afresh from the host's policy store.
//
// Ownership: created by make_shared (the reload task holds it weakly and ends itself once the
// provider or its task is gone).
//
// Thread-safety: main thread only; the reload task is posted to the main thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_POLICY_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_POLICY_PROVIDER_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "fnv1a_hash.h"
#include "idiagnostic_provider.h"
#include "kpref/policy_provider.h"

namespace kdm {
class IDeviceManagementService;
}  // namespace kdm

namespace diagnostic {

class CPolicyProvider : public IDiagnosticProvider,
                        public std::enable_shared_from_this<CPolicyProvider> {
 public:
  // One running policy command.
  struct PolicyTask {
    CPolicyProvider* provider = nullptr;  // owner
    uint64_t taskId = 0;
    int32_t taskType = 0;  // 16..20
    std::string callId;    // jsCallId of the page's StartDiagnostic
    Json::Value context;
    std::string searchName;  // trimmed, lower-cased; empty matches every policy
    Json::Value payload;     // the policy data once collected
  };

  // The id of the policy whose string value is the time of the last policy update.
  // A reload polls the enrolment check this often, at most this many times.
  static constexpr uint32_t kReloadFirstDelayMs = 100;
  static constexpr uint32_t kReloadIntervalMs = 1000;
  static constexpr int32_t kReloadMaxRuns = 30;

  CPolicyProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);
  ~CPolicyProvider() override = default;

  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override;
  void PostStartSuccess(const std::string& js_call_id,
                        const std::shared_ptr<StartTaskHeader>& task) override;
  void StopDiagnostic(const WebMsgHeaderPtr& stop_message, const StopTask& stop_entry) override;
  void Reserved5() override {}

 private:
  using TaskMap = std::unordered_map<uint64_t, std::shared_ptr<PolicyTask>, Fnv1aHash>;

  uint32_t RunCommand(const std::shared_ptr<PolicyTask>& task,
                      const std::shared_ptr<StartTaskHeader>& header);
  uint32_t ReloadPolicy(const std::shared_ptr<PolicyTask>& task);
  uint32_t UpdatePolicy(const std::shared_ptr<PolicyTask>& task, const Json::Value& params,
                        bool reset);
  uint32_t ResetAllPolicy(const std::shared_ptr<PolicyTask>& task);
  // One run of the reload's polling task; true when the task is done with.
  bool OnReloadCheck(uint64_t task_id, int32_t run);

  // Reads the policy data into the task's payload.
  uint32_t CollectPolicyData(PolicyTask& task);
  Json::Value CollectPolicies(const std::set<kpref::PolicyId>& ids, bool effective,
                              const std::string& search_name);
  // Sends the data message, then the finished message, and forgets the task.
  void AnswerAndFinish(const std::shared_ptr<PolicyTask>& task);
  uint32_t Send(const std::string& js_call_id, Json::Value& message);

  std::shared_ptr<PolicyTask> FindTask(uint64_t task_id) const;
  static kdm::IDeviceManagementService* DeviceManagement();

  TaskMap tasks_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_POLICY_PROVIDER_H_

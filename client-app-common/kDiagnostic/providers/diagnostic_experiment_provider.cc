/*
 * Serves the page's feature-experiment commands through the host's experiment manager and answers
 * each one by filling the pending message from CPendingMessageProvider. StartDiagnostic checks the
 * task first. It then either applies one enable or disable request or, for any other accepted
 * type, resets all features when asked and then lists them.
 */
#include "providers/diagnostic_experiment_provider.h"

#include <utility>
#include <vector>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "experiment/experiment_mgr.h"

namespace diagnostic {

CExperimentProvider::CExperimentProvider(std::shared_ptr<IDiagnosticDelegate> delegate,
                                         int32_t provider_type)
    : CPendingMessageProvider(std::move(delegate), provider_type) {}

uint32_t CExperimentProvider::StartDiagnostic(const std::string& js_call_id,
                                              const std::shared_ptr<StartTaskHeader>& task) {
  // Only type codes from kEnableFeature through kResetAllFeature inclusive are accepted. A null
  // task, an empty call id or a zero task id is refused before the manager is looked up.
  if (task == nullptr || js_call_id.empty() || task->taskId == 0 ||
      task->typeCode < kEnableFeature || task->typeCode > kResetAllFeature) {
    DIAG_LOG(kLogError) << " invalid task";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  ExperimentFramework::IExperimentMgr* manager = ExperimentFramework::GetExperimentMgr();
  if (manager == nullptr) {
    DIAG_LOG(kLogError) << " GetExperimentMgr failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  if (task->typeCode == kEnableFeature) return EnableFeature(task->context);
  // A reset falls through to the listing, so the page receives the feature states as they are
  // after the reset. Any other type in range only lists.
  if (task->typeCode == kResetAllFeature) manager->ResetAllFeatures();
  return ListFeatures();
}

uint32_t CExperimentProvider::EnableFeature(const Json::Value& context) {
  ExperimentEnableFeature request;
  // A context that does not parse into the request is rejected before anything in the manager
  // changes.
  if (!request.DeformatJson(context)) {
    DIAG_LOG(kLogError) << " parse enableFeature failed";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  // The page reads the outcome from the feature list it asks for next.
  ExperimentFramework::GetExperimentMgr()->SetFeatureEnabled(request.featureKey, request.enable);
  // Only msg_type is set here, so the pending message for an enable request carries no payload.
  pending()["msg_type"] = "update";
  return 0;
}

uint32_t CExperimentProvider::ListFeatures() {
  std::vector<ExperimentFramework::ExperimentFeature> features;
  ExperimentFramework::GetExperimentMgr()->GetFeatureList(&features);
  // An empty list counts as an internal error, so the page never receives a payload with no
  // features.
  if (features.empty()) {
    DIAG_LOG(kLogError) << " feature list empty";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  ExperimentFeatureList list;
  for (const ExperimentFramework::ExperimentFeature& feature : features) {
    ExperimentFeatureInfo info;
    info.featureKey = feature.key;
    info.desc = feature.description;
    info.bEnable = feature.enabled;
    info.bCloud = feature.cloudControlled;
    list.featureList.push_back(std::move(info));
  }
  pending()["payload"] = list.FormatJson();
  pending()["msg_type"] = "update";
  return 0;
}

}  // namespace diagnostic

// CExperimentProvider: the page's feature-experiment tool (provider type 8). It lists the
// client's experiment features, switches one on or off, and resets them all, through the
// host's experiment manager. Each command is answered at once (see CPendingMessageProvider).
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_EXPERIMENT_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_EXPERIMENT_PROVIDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "messages/experiment_messages.h"
#include "providers/pending_message_provider.h"

namespace diagnostic {

class CExperimentProvider : public CPendingMessageProvider {
 public:
  using ExperimentEnableFeature = diagnostic::ExperimentEnableFeature;
  using ExperimentFeatureInfo = diagnostic::ExperimentFeatureInfo;
  using ExperimentFeatureList = diagnostic::ExperimentFeatureList;

  CExperimentProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);

  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override;

 private:
  uint32_t EnableFeature(const Json::Value& context);
  // Prepares the feature list as the pending message.
  uint32_t ListFeatures();
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_EXPERIMENT_PROVIDER_H_

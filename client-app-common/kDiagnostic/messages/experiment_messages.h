// The experiment tool's messages: the page's switch of one feature, and the feature list it is
// shown.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_EXPERIMENT_MESSAGES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_EXPERIMENT_MESSAGES_H_

#include <string>
#include <vector>

#include "messages/json_auto_converter.h"

namespace diagnostic {

// Read from the context of an "enableFeature" task.
class ExperimentEnableFeature : public IJsonAutoConverterImpl<ExperimentEnableFeature> {
 public:
  static void BindFields(JsonBinder<ExperimentEnableFeature>& b);

  std::string featureKey;
  bool enable = false;
};

class ExperimentFeatureInfo : public IJsonAutoConverterImpl<ExperimentFeatureInfo> {
 public:
  static void BindFields(JsonBinder<ExperimentFeatureInfo>& b);

  std::string featureKey;
  bool bEnable = false;
  std::string desc;
  bool bCloud = false;
};

class ExperimentFeatureList : public IJsonAutoConverterImpl<ExperimentFeatureList> {
 public:
  static void BindFields(JsonBinder<ExperimentFeatureList>& b);

  std::vector<ExperimentFeatureInfo> featureList;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_EXPERIMENT_MESSAGES_H_

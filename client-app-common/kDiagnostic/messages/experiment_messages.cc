#include "messages/experiment_messages.h"

namespace diagnostic {

void ExperimentEnableFeature::BindFields(JsonBinder<ExperimentEnableFeature>& b) {
  b.Field(&ExperimentEnableFeature::featureKey, "featureKey");
  b.Field(&ExperimentEnableFeature::enable, "enable");
}

void ExperimentFeatureInfo::BindFields(JsonBinder<ExperimentFeatureInfo>& b) {
  b.Field(&ExperimentFeatureInfo::featureKey, "featureKey");
  b.Field(&ExperimentFeatureInfo::bEnable, "bEnable");
  b.Field(&ExperimentFeatureInfo::desc, "desc");
  b.Field(&ExperimentFeatureInfo::bCloud, "bCloud");
}

void ExperimentFeatureList::BindFields(JsonBinder<ExperimentFeatureList>& b) {
  b.Field(&ExperimentFeatureList::featureList, "featureList");
}

}  // namespace diagnostic
